/*
 * Turns failure kinds and one usage window into the Russian texts of the panel. Named period
 * lengths are matched exactly, while the share and the countdown are brought into range before
 * they are cast to integers.
 */
#include "usage/plans/SubscriptionIssue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace korvane {

std::string_view message(SubscriptionIssue issue) {
    switch (issue) {
        case SubscriptionIssue::invalidKey:
            return "Проверьте API-ключ.";
        case SubscriptionIssue::rejected:
            return "Ключ не принят. Проверьте сервер и права ключа.";
        case SubscriptionIssue::offline:
            return "Нет соединения с сетью.";
        case SubscriptionIssue::timeout:
            return "Истекло время ожидания ответа.";
        case SubscriptionIssue::expired:
            return "Период закончился. Ждём новые данные.";
        case SubscriptionIssue::missing:
            return "Сервис не передал квоту со сроком сброса.";
        case SubscriptionIssue::unavailable:
            return "Сервис временно недоступен.";
        case SubscriptionIssue::missingBalance:
            return "DeepSeek не передал баланс API.";
    }
    // Reached only by a value outside the enumerators; without it the function could end with no
    // return value.
    return "Сервис временно недоступен.";
}

std::string period(const WindowLimit& window) {
    switch (window.minutes) {
        case 0:
            return "Период";
        case 300:
            return "5 часов";
        case 1440:
            return "Сутки";
        case 10080:
            return "Неделя";
        case 43200:
            return "Месяц";
        // There is no rounding to the nearest name: 299 minutes reads "299 мин".
        default:
            return std::to_string(window.minutes) + " мин";
    }
}

std::string balance(const WindowLimit& window) {
    double used = window.used;
    // A negative or NaN share counts as nothing used. Above 100 it is capped, so 130 leaves 0;
    // 57.6 leaves 42.4, shown as "42%".
    double left = (used < 0 || used != used) ? 100 : std::round(100 - std::min(used, 100.0));
    // 99.7 used leaves 0.3, which rounds to 0 although something is left. 99.5 leaves 0.5, rounds
    // to 1 and shows "1%".
    if (used < 100 && left == 0) return "<1%";
    // `left` lies in 0...100 here.
    return std::to_string(static_cast<int>(left)) + "%";
}

std::string countdown(const WindowLimit& window, Date now) {
    double seconds = window.reset - now;
    // Also catches a NaN difference, which would otherwise reach an integer cast.
    if (!(seconds > 0)) return "Период завершён";
    if (seconds < 60) return "Сброс менее чем через 1 мин";
    // Rounded up, so 61 seconds count as 2 minutes. The cap, 365000 days in minutes, keeps a huge
    // or infinite difference within the range of the cast.
    auto minutes = static_cast<int64_t>(std::ceil(std::min(seconds / 60, 525600000.0)));
    std::string out = "Сброс через ";
    if (minutes < 60) return out + std::to_string(minutes) + " мин";
    // append, not " " + text: GCC 12 at -O3 warns falsely (-Wrestrict) on the latter.
    if (minutes < 1440) {
        out += std::to_string(minutes / 60) + " ч";
        // 125 minutes give "2 ч 5 мин"; 120 give just "2 ч".
        if (minutes % 60 != 0) out.append(" ").append(std::to_string(minutes % 60)).append(" мин");
        return out;
    }
    out += std::to_string(minutes / 1440) + " д";
    // From a day on, leftover minutes are not shown: 1445 minutes read "1 д", and 3000 read "2 д 2
    // ч".
    if ((minutes / 60) % 24 != 0)
        out.append(" ").append(std::to_string((minutes / 60) % 24)).append(" ч");
    return out;
}

}  // namespace korvane
