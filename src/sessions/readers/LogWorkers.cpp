/*
 * Runs one job per log, on the pool or, for a small pass, on the calling thread, and gives each
 * the scratch of its thread.
 */
#include "sessions/readers/LogWorkers.h"

namespace korvane {

LogWorkers::LogWorkers(size_t threads)
    : m_pool(threads),
      m_longLines(std::make_unique<JsonLines::Shared>()),
      m_scratch(m_pool.size()) {
    // Each parser borrows the one shared long-line parser, which `m_longLines` owns.
    for (auto& scratch : m_scratch)
        scratch.lines.shareLongLines(m_longLines.get());
}

void LogWorkers::forEach(size_t count,
                         const std::function<void(size_t index, LogEvents::Scratch&)>& job) {
    if (count < kPoolFrom || m_pool.size() == 1) {
        for (size_t i = 0; i < count; ++i)
            job(i, own());
        return;
    }
    m_pool.forEach(count, [&](size_t index, size_t worker) { job(index, m_scratch[worker]); });
}

}  // namespace korvane
