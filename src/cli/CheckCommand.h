#pragma once
// The `korvane --check` mode: reads every source twice with a monitor of its own and prints
// a summary (source issues, counts by phase, links, child sessions, active quota windows)
// and both read times. Runs on the calling thread; used by the process entry and its tests.

#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/MonitorFailure.h"
#include "platform/Clock.h"

namespace korvane {

// The summary lines of one read (everything but the timing line), sorted so equal reads
// print equal text.
std::string checkSummary(const std::map<std::string, SourceIssue>& issues,
                         const std::vector<AgentEvent>& sessions, Date now);

// Seconds in the shortest decimal form that reads back to the same double.
std::string shortestDecimal(double value);

// Both reads and the whole output, written to `out` (a descriptor).
int runCheck(const std::string& home, const std::set<std::string>& paused, const Clock& clock,
             int out);

}  // namespace korvane
