#pragma once
// Why a source could not be read, and the retry state the local monitor keeps for it.

#include <optional>
#include <string_view>

#include "core/Date.h"

namespace korvane {

enum class MonitorFailure {
    busy,         // the agent is writing right now: locked database, value that ends early
    unavailable,  // cannot open, I/O error, permission, any unexpected error
    unsupported,  // unknown schema, SQL error, corrupt file, not a database
    missing,      // the agent's data does not exist
};

std::string_view rawValue(MonitorFailure failure);
// The text the panel and the --check summary show for a failure.
std::string_view failureText(MonitorFailure failure);

struct SourceIssue {
    MonitorFailure reason = MonitorFailure::unavailable;
    std::optional<Date> lastSuccess;  // absent when never read successfully
    Date retryAt = 0;                 // earliest time an unforced read may try again
    double delay = 0;                 // the back-off delay that produced retryAt
    bool operator==(const SourceIssue&) const = default;
};

}  // namespace korvane
