#pragma once
// One usage-limit window and the context-window use of a session, with their JSON forms.

#include <cstdint>
#include <optional>

#include "core/Date.h"
#include "core/Json.h"

namespace korvane {

struct WindowLimit {
    int64_t minutes = 0;  // window length
    double used = 0;      // percent used
    Date reset = 0;       // when the window starts afresh
    bool operator==(const WindowLimit&) const = default;
};

// {"minutes", "used", "reset"}; the reset is written as seconds since 2001.
Json toJson(const WindowLimit& window);
// All three keys are required, of the right kind; other keys are ignored.
std::optional<WindowLimit> windowLimitFromJson(const Json& json);

struct ContextUsage {
    int64_t used = 0;                 // tokens in the context window
    std::optional<int64_t> capacity;  // window size; absent when unknown
    bool operator==(const ContextUsage&) const = default;
};

// The most tokens an agent's count or context window may claim; larger values are damage.
inline constexpr int64_t kMaxTokens = 1000000000;
// A reading from an agent's data: `used` in [0, kMaxTokens], `capacity` absent or in
// [1, kMaxTokens]. No value when either is out of range or `used` is missing.
std::optional<ContextUsage> checkedContextUsage(std::optional<int64_t> used,
                                                std::optional<int64_t> capacity);

// "capacity" is written only when present.
Json toJson(const ContextUsage& context);
// "used" is required; a missing or null "capacity" reads as absent.
std::optional<ContextUsage> contextUsageFromJson(const Json& json);

}  // namespace korvane
