#pragma once
// The footer notice: what happened (a session alert, a low quota, or a request's outcome),
// about which source and project. Kinds compare by case and payload; a notice as a whole has
// no equality, callers compare kinds. Plain values; any thread.

#include <string>
#include <variant>

#include "core/Phase.h"
#include "core/WindowLimit.h"

namespace korvane {

struct PanelNotice {
    // Request outcomes carry no payload.
    enum class Outcome { delivered, unconfirmed, expired, returned, cancelled };
    struct Activity {
        Phase phase = Phase::idle;
        bool operator==(const Activity&) const = default;
    };
    struct LowQuota {
        WindowLimit window;
        bool operator==(const LowQuota&) const = default;
    };
    // In declaration order: activity, lowQuota, then the outcomes.
    using Kind = std::variant<Activity, LowQuota, Outcome>;

    Kind kind;
    std::string source;   // the agent source, or the usage report's id for a low quota
    std::string project;  // "" when there is none
};

}  // namespace korvane
