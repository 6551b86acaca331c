#pragma once
// A fixed set of worker threads for one parallel loop at a time: `forEach` spreads the
// indices of a batch over the workers and the calling thread, and returns when every index
// is done. Each call of the job is told which worker runs it (0 is the caller), so callers
// can keep one scratch area per worker. Owns its threads (started on the first batch that
// needs them, joined on destruction). `forEach` is called from one thread at a time; jobs
// must not throw.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

class WorkerPool {
  public:
    using Job = std::function<void(size_t index, size_t worker)>;

    // `threads` counts the caller; 0 means one per core.
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // How many workers may run jobs (at least 1).
    size_t size() const { return m_size; }
    // Runs job(i, worker) for every i below `count`; returns when all are done. Runs on the
    // caller alone when the pool has one worker or its threads cannot be started.
    void forEach(size_t count, const Job& job);

  private:
    void start();
    void work(size_t worker);
    // Takes indices of the current batch until none is left.
    void drain(size_t worker);

    size_t m_size;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const Job* m_job = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next{0};
    size_t m_busy = 0;  // workers inside the current batch
    unsigned long m_batch = 0;
    bool m_stopping = false;
};

}  // namespace korvane
