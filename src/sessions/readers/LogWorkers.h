#pragma once
// The threads a read pass uses for the work on each log of the log-based readers, each with
// its own reusable read buffer and line parser, and one large parser they share for lines
// over JsonLines::kLongLine, so peak memory does not grow with the thread count. Owned by the
// local monitor, lent to its readers; used only from the thread that runs the monitor, one
// read pass at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/WorkerPool.h"
#include "sessions/JsonLines.h"
#include "sessions/readers/LogEvents.h"

namespace korvane {

class LogWorkers {
  public:
    // Fewer logs than this are read on the monitor's thread: starting workers costs more.
    static constexpr size_t kPoolFrom = 16;

    // `threads` counts the monitor's thread; 0 means one per core.
    explicit LogWorkers(size_t threads);
    LogWorkers(const LogWorkers&) = delete;
    LogWorkers& operator=(const LogWorkers&) = delete;

    size_t size() const { return m_pool.size(); }
    // Runs job(i, scratch) for every i below `count`, on the workers when there are enough;
    // `scratch` belongs to the thread running the call.
    void forEach(size_t count,
                 const std::function<void(size_t index, LogEvents::Scratch& scratch)>& job);
    // The scratch of the monitor's thread, for work outside `forEach`.
    LogEvents::Scratch& own() { return m_scratch.front(); }

  private:
    WorkerPool m_pool;
    std::unique_ptr<JsonLines::Shared> m_longLines;
    std::vector<LogEvents::Scratch> m_scratch;
};

}  // namespace korvane
