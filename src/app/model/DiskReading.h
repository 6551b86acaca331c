#pragma once
// What the disk pipeline asks of its reader: one snapshot of everything on disk for the given
// changes. `DiskReader` is the app's; tests give the pipeline a fake. An implementation is
// owned by the pipeline and only ever called on the pipeline's worker, one call at a time.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/AgentDiagnostics.h"
#include "core/AgentEvent.h"
#include "core/MonitorFailure.h"
#include "sessions/LocalMonitor.h"
#include "sessions/SourceChanges.h"
#include "usage/ClaudeHistory.h"
#include "usage/UsageSnapshot.h"

namespace korvane {

class DiskReading {
  public:
    struct Result {
        // Absent when a partial read found the sessions last handed on.
        std::optional<std::vector<AgentEvent>> events;
        std::map<std::string, UsageSnapshot> usage;
        std::map<std::string, SourceIssue> issues;
        std::optional<AgentDiagnostics> diagnostics;  // full reads only
        std::optional<ClaudeHistory> claudeDesktop;
    };

    virtual ~DiskReading() = default;
    virtual Result snapshot(const SourceChanges& changes, const std::set<std::string>& paused,
                            Force force) = 0;
};

}  // namespace korvane
