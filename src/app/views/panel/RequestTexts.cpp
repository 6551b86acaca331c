/*
 * Turns queue positions, paths and deadlines into the short strings that a request card shows. The
 * functions keep no state between calls; the entry title is the one that builds on another, taking
 * its folder name from the path helper.
 */
#include "app/views/panel/RequestTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

size_t queuePosition(const std::vector<Prompt>& prompts, const Uuid& id) {
    for (size_t i = 0; i < prompts.size(); ++i)
        if (prompts[i].id == id) return i + 1;
    return 1;
}

std::string lastPathComponent(const std::string& path) {
    size_t end = path.size();
    // Stops at one character, so "/" survives while "/a/b//" is cut to "/a/b".
    while (end > 1 && path[end - 1] == '/')
        --end;
    const std::string trimmed = path.substr(0, end);
    if (trimmed == "/") return trimmed;
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string queueEntryTitle(const Prompt& prompt, size_t k, Presenting presenting) {
    std::string title = std::to_string(k) + ". " + prompt.source;
    if (presenting == Presenting::yes) return title;
    std::string folder = lastPathComponent(prompt.directory);
    // An empty directory yields an empty component; the session stands in for it.
    if (folder.empty()) folder = prompt.session;
    const std::string kind = prompt.action ? prompt.action->tool : "Вопрос";
    return title + " · " + folder + " · " + kind;
}

std::string countdownText(double deadline, double now) {
    // A passed deadline is held at zero.
    const double left = std::max(0.0, deadline - now);
    // Rounded up, so a request shows 0:00 only once it can no longer be answered.
    const auto total = static_cast<long long>(std::ceil(left - 1e-9));
    // 3725 seconds split into 1, 2 and 5, printed as "1:02:05".
    const long long hours = total / 3600, minutes = total / 60 % 60, seconds = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, seconds);
    return text;
}

}  // namespace korvane
