#include "sessions/readers/LogWorkers.h"

namespace korvane {

void LogWorkers::forEach(size_t count, const std::function<void(size_t index)>& job) {
    if (count < kPoolFrom || m_pool.size() == 1) {
        for (size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    m_pool.forEach(count, [&](size_t index, size_t) { job(index); });
}

}  // namespace korvane
