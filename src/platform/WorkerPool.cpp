/*
 * Shares a batch of indices between lazily started threads and the caller. `forEach` publishes the
 * job under the mutex and wakes the threads; all of them then claim indices from one atomic
 * counter, so uneven jobs balance out. The job is only borrowed, so `forEach` waits for the busy
 * count to reach zero before returning.
 */
#include "platform/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace korvane {

WorkerPool::WorkerPool(size_t threads)
    : m_size(threads ? threads : std::max(1u, std::thread::hardware_concurrency())) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::start() {
    try {
        for (size_t worker = 1; worker < m_size; ++worker)
            m_threads.emplace_back([this, worker] { work(worker); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the batch is shared among those that started.
    }
    // Counts the caller too: asking for 4 when only 2 threads start gives 3.
    m_size = m_threads.size() + 1;
}

void WorkerPool::forEach(size_t count, const Job& job) {
    if (count == 0) return;
    if (m_size > 1 && m_threads.empty()) start();
    if (m_threads.empty()) {
        for (size_t i = 0; i < count; ++i)
            job(i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = &job;
        m_count = count;
        m_next.store(0);
        // The caller counts itself, so threads finishing early cannot reach zero while it still
        // drains.
        m_busy = 1;
        ++m_batch;
    }
    m_wake.notify_all();
    drain(0);
    std::unique_lock<std::mutex> lock(m_mutex);
    --m_busy;
    m_done.wait(lock, [this] { return m_busy == 0; });
    m_job = nullptr;
}

void WorkerPool::drain(size_t worker) {
    // The batch's job and count stay fixed until every worker has left it.
    for (size_t index; (index = m_next.fetch_add(1)) < m_count;)
        (*m_job)(index, worker);
}

void WorkerPool::work(size_t worker) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The batch number stops a thread from entering a batch twice; the job test keeps a late
        // one out of a finished batch.
        m_wake.wait(lock, [&] { return m_stopping || (m_batch != seen && m_job); });
        if (m_stopping) return;
        seen = m_batch;
        ++m_busy;
        lock.unlock();
        drain(worker);
        lock.lock();
        if (--m_busy == 0) m_done.notify_all();
    }
}

}  // namespace korvane
