/*
 * Turns status-line JSON into a snapshot, and a snapshot into its saved form and back. The two
 * readers differ in strictness: parse drops a bad window and keeps the rest, whereas decode
 * refuses the whole document for one bad window or context. save encodes before it touches the
 * file, so a snapshot that cannot be encoded leaves an earlier file as it was. Calls share nothing
 * but one constant empty object.
 */
#include "usage/UsageSnapshot.h"

#include <cmath>

#include "core/AgentEvent.h"
#include "core/Json.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// The status-line windows, in the order they are collected.
struct StatusWindow {
    const char* key;
    int64_t minutes;
};
// Quota entries come out in this row order, whatever their order in the JSON. Lengths are in
// minutes: seven_day is 7 * 24 * 60 = 10080, and monthly is counted as 30 days, 43200.
constexpr StatusWindow kStatusWindows[] = {
    {"five_hour", 300},
    {"seven_day", 10080},
    {"monthly", 43200},
};

const Json& objectOrEmpty(const Json& parent, std::string_view key) {
    // Static because a reference is returned. A missing or mistyped member yields this empty
    // object, so lookups in it find nothing and callers need no null checks. Otherwise the
    // reference points into parent and must not outlive it.
    static const Json empty = Json::object();
    const Json* member = jsonMember(parent, key);
    return member && member->is_object() ? *member : empty;
}

std::optional<WindowLimit> statusWindow(const Json& limits, const StatusWindow& row) {
    const Json& entry = objectOrEmpty(limits, row.key);
    auto used = jsonNumber(entry, "used_percentage");
    auto reset = jsonNumber(entry, "resets_at");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!used || !(*used >= 0 && *used <= 100)) return std::nullopt;
    if (!reset || !(*reset > 0 && *reset < 100000000000.0)) return std::nullopt;
    return WindowLimit{row.minutes, *used, dateFromUnix(*reset)};
}

std::optional<ContextUsage> statusContext(const Json& root) {
    const Json& window = objectOrEmpty(root, "context_window");
    auto capacity = jsonInteger(window, "context_window_size");
    auto percent = jsonNumber(window, "used_percentage");
    if (!capacity || *capacity < 1 || *capacity > 1000000000) return std::nullopt;
    if (!percent || !(*percent >= 0 && *percent <= 100)) return std::nullopt;
    // The input gives only a percentage, so the used amount is an estimate: 12.5 % of 200000 gives
    // 25000. The range checks above keep it between 0 and the capacity.
    double used = std::round(*percent * static_cast<double>(*capacity) / 100);
    return ContextUsage{static_cast<int64_t>(used), *capacity};
}

// Covers the floating-point fields only; the context needs no check because it holds integers.
bool finite(const UsageSnapshot& s) {
    if (!std::isfinite(s.date)) return false;
    for (const WindowLimit& w : s.quota)
        if (!std::isfinite(w.used) || !std::isfinite(w.reset)) return false;
    return true;
}

}  // namespace

std::optional<UsageSnapshot> UsageSnapshot::parse(std::string_view bytes, const std::string& source,
                                                  Date now) {
    if (!AgentEvent::isBuiltIn(source) || bytes.size() > kMaxStatusLine) return std::nullopt;
    auto root = parseJson(bytes);
    if (!root || !root->is_object()) return std::nullopt;

    UsageSnapshot out{source, now, {}, std::nullopt, {}};
    const Json& limits = objectOrEmpty(*root, "rate_limits");
    for (const StatusWindow& row : kStatusWindows)
        if (auto window = statusWindow(limits, row)) out.quota.push_back(*window);
    out.context = statusContext(*root);
    if (out.quota.empty() && !out.context) return std::nullopt;

    auto model = jsonString(objectOrEmpty(*root, "model"), "id");
    out.model = preview(model.value_or(""));
    return out;
}

std::string UsageSnapshot::filePath(const std::string& home, const std::string& source) {
    return paths::join(paths::at(home, paths::kUsage), source + ".json");
}

Expected<void, UsageSnapshot::SaveFailure> UsageSnapshot::save(const std::string& home) const {
    if (!AgentEvent::isBuiltIn(source)) return {};
    // Without a home folder the path would land at the root of the file system.
    if (home.empty() || home.front() != '/') return fail(SaveFailure::folder);
    if (!makeDirectories(paths::at(home, paths::kUsage), kFolderMode))
        return fail(SaveFailure::folder);
    auto bytes = encode();
    if (!bytes) return fail(SaveFailure::encoding);
    if (!writeFileAtomically(filePath(home, source), *bytes, kFileMode))
        return fail(SaveFailure::write);
    return {};
}

std::optional<std::string> UsageSnapshot::encode() const {
    if (!finite(*this)) return std::nullopt;
    Json quotaJson = Json::array();
    for (const WindowLimit& w : quota)
        quotaJson.push_back(toJson(w));
    Json out{{"source", source}, {"date", date}, {"quota", std::move(quotaJson)}, {"model", model}};
    if (context) out["context"] = toJson(*context);
    return writeJson(out);
}

std::optional<UsageSnapshot> UsageSnapshot::decode(std::string_view bytes) {
    auto root = parseJson(bytes);
    if (!root || !root->is_object()) return std::nullopt;
    auto source = jsonString(*root, "source");
    auto date = jsonNumber(*root, "date");
    auto model = jsonString(*root, "model");
    const Json* quota = jsonMember(*root, "quota");
    if (!source || !date || !model || !quota || !quota->is_array()) return std::nullopt;

    UsageSnapshot out{*source, *date, {}, std::nullopt, *model};
    for (const Json& element : *quota) {
        auto window = windowLimitFromJson(element);
        if (!window) return std::nullopt;
        out.quota.push_back(*window);
    }
    if (const Json* context = jsonMember(*root, "context"); context && !context->is_null()) {
        out.context = contextUsageFromJson(*context);
        // A context that is there but unreadable fails the document. Only a missing or null one
        // counts as none, which fits encode leaving the key out.
        if (!out.context) return std::nullopt;
    }
    return out;
}

}  // namespace korvane
