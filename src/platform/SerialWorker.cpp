/*
 * Feeds one thread from a mutex-guarded queue: `post` appends a job and wakes the thread, and
 * `run` takes the front job and calls it with the mutex released, so a job can itself post without
 * deadlocking. Destruction raises a flag under the same mutex and joins once the queue has
 * drained.
 */
#include "platform/SerialWorker.h"

#include <system_error>

namespace korvane {

ThreadedSerialWorker::ThreadedSerialWorker() {
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: `post` refuses instead.
    }
}

ThreadedSerialWorker::~ThreadedSerialWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

bool ThreadedSerialWorker::post(Job job) {
    if (!m_thread.joinable()) return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void ThreadedSerialWorker::run() {
    for (;;) {
        // Declared outside the locked block, so the job and its captures are also destroyed
        // unlocked.
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;  // stopping, and everything posted has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job) job();
    }
}

}  // namespace korvane
