#pragma once
// The threads a read pass uses for the work on each log of the log-based readers. Owned by
// the local monitor, lent to its readers; used only from the thread that runs the monitor,
// one read pass at a time.

#include <cstddef>
#include <functional>

#include "platform/WorkerPool.h"

namespace korvane {

class LogWorkers {
  public:
    // Fewer logs than this are read on the monitor's thread: starting workers costs more.
    static constexpr size_t kPoolFrom = 16;

    // `threads` counts the monitor's thread; 0 means one per core.
    explicit LogWorkers(size_t threads) : m_pool(threads) {}
    LogWorkers(const LogWorkers&) = delete;
    LogWorkers& operator=(const LogWorkers&) = delete;

    size_t size() const { return m_pool.size(); }
    // Runs job(i) for every i below `count`, on the workers when there are enough.
    void forEach(size_t count, const std::function<void(size_t index)>& job);

  private:
    WorkerPool m_pool;
};

}  // namespace korvane
