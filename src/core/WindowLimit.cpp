/*
 * Turns usage-limit windows and context-window readings into JSON and back, and range-checks token
 * counts taken from an agent. The readers give up at the first unusable field, so a caller gets a
 * filled struct or no value.
 */
#include "core/WindowLimit.h"

namespace korvane {

Json toJson(const WindowLimit& w) {
    return Json{{"minutes", w.minutes}, {"used", w.used}, {"reset", w.reset}};
}

std::optional<WindowLimit> windowLimitFromJson(const Json& json) {
    auto minutes = jsonInteger(json, "minutes");
    auto used = jsonNumber(json, "used");
    auto reset = jsonNumber(json, "reset");
    if (!minutes || !used || !reset) return std::nullopt;
    return WindowLimit{*minutes, *used, *reset};
}

std::optional<ContextUsage> checkedContextUsage(std::optional<int64_t> used,
                                                std::optional<int64_t> capacity) {
    // Zero tokens used is a valid reading, while a capacity must be at least 1. The two are not
    // compared, so use above capacity passes.
    if (!used || *used < 0 || *used > kMaxTokens) return std::nullopt;
    if (capacity && (*capacity < 1 || *capacity > kMaxTokens)) return std::nullopt;
    return ContextUsage{*used, capacity};
}

Json toJson(const ContextUsage& c) {
    Json out{{"used", c.used}};
    if (c.capacity) out["capacity"] = *c.capacity;
    return out;
}

std::optional<ContextUsage> contextUsageFromJson(const Json& json) {
    auto used = jsonInteger(json, "used");
    if (!used) return std::nullopt;
    ContextUsage out{*used, std::nullopt};
    const Json* capacity = jsonMember(json, "capacity");
    // A capacity of the wrong kind rejects the whole object; null or a missing key does not.
    if (capacity && !capacity->is_null()) {
        auto value = jsonInteger(*capacity);
        if (!value) return std::nullopt;
        out.capacity = value;
    }
    return out;
}

}  // namespace korvane
