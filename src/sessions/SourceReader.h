#pragma once
// The full reader of one agent source that keeps no per-log cursor: the local monitor owns
// one per such source and calls it for a full read. Readers never write to agents' files.
// Used only from the thread that runs the monitor.

#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"

namespace korvane {

class SourceReader {
  public:
    virtual ~SourceReader() = default;
    // Every session of the source under `home`, in the reader's order; `missing` when the
    // agent's data does not exist.
    virtual Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string& home) = 0;
    // Forgets every cache (the source was paused).
    virtual void reset() = 0;
};

}  // namespace korvane
