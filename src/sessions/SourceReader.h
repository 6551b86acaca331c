#pragma once
// The reader of one agent source: the local monitor owns one per source and calls it for a
// full read and, for sources whose change sets name logs, for an incremental patch. A reader
// owns its caches (the per-log cache of the log-based sources included). Readers never write
// to agents' files. Used only from the thread that runs the monitor.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"

namespace korvane {

class LogWorkers;

class SourceReader {
  public:
    using Sessions = std::vector<AgentEvent>;

    virtual ~SourceReader() = default;
    // Every session of the source under `home`, in the reader's order; `missing` when the
    // agent's data does not exist.
    virtual Expected<Sessions, MonitorFailure> read(const std::string& home) = 0;
    // Patches `snapshot`, the source's last list, from the changed logs (never empty); no
    // value when a full read is needed, which is all a reader without per-log state offers.
    virtual Expected<std::optional<Sessions>, MonitorFailure> update(
        const std::string& /*home*/, const std::set<std::string>& /*changed*/,
        const Sessions& /*snapshot*/) {
        return std::optional<Sessions>();
    }
    // Forgets every cache (the source was paused).
    virtual void reset() = 0;
    // The source's list was emptied because its data is missing: drops what is kept per log.
    virtual void forgetLogs() {}
    // The threads a full read may use for the work on each log (the monitor's, outliving
    // the reader's use of them); readers without per-log work ignore them.
    virtual void useWorkers(LogWorkers* /*workers*/) {}
};

}  // namespace korvane
