#include "app/shell/BoundedWorker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace korvane {
namespace {

std::atomic<bool> g_abandoned{false};

// The workers left running, kept reachable until the process ends: their threads may still
// use them, and a leak checker should not count them as lost.
std::vector<ThreadedSerialWorker*>& abandonedWorkers() {
    static auto* workers = new std::vector<ThreadedSerialWorker*>;
    return *workers;
}

struct Latch {
    std::mutex mutex;
    std::condition_variable done;
    bool reached = false;
};

}  // namespace

BoundedWorker::BoundedWorker(double bound)
    : m_bound(bound), m_worker(std::make_unique<ThreadedSerialWorker>()) {}

BoundedWorker::~BoundedWorker() {
    auto latch = std::make_shared<Latch>();
    const bool posted = m_worker->post([latch] {
        std::lock_guard lock(latch->mutex);
        latch->reached = true;
        latch->done.notify_all();
    });
    if (!posted) return;  // no thread: nothing runs, the worker joins nothing
    std::unique_lock lock(latch->mutex);
    const bool finished = latch->done.wait_for(lock, std::chrono::duration<double>(m_bound),
                                               [&] { return latch->reached; });
    lock.unlock();
    if (finished) return;  // the worker joins a thread that has only its wait left
    g_abandoned.store(true);
    // Never joined: the job in flight may still run while the process ends.
    abandonedWorkers().push_back(m_worker.release());
}

bool BoundedWorker::post(Job job) {
    return m_worker->post(std::move(job));
}

bool BoundedWorker::abandoned() {
    return g_abandoned.load();
}

}  // namespace korvane
