#pragma once
// A serial worker: jobs run one at a time, in the order they were posted, off the caller's
// thread (`ThreadedSerialWorker`) or at once on it (`InlineSerialWorker`, for tests that want
// the work done before `post` returns). A job reports back to its owner's thread itself,
// usually through a `Lifeline` (see Lifeline.h).
//
// Ownership: the worker owns its thread and the jobs not yet run. Destroying a threaded worker
// runs every job already posted, then joins the thread; so a job may use what its owner
// declared before the worker. `post` may be called from any thread; once destruction began,
// only from the worker's own jobs (what they post still runs).

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {

class SerialWorker {
  public:
    using Job = std::function<void()>;

    virtual ~SerialWorker() = default;
    // Queues the job behind those already posted. False when the worker cannot run it (it has
    // no thread); the job is dropped then.
    virtual bool post(Job job) = 0;
};

class ThreadedSerialWorker final : public SerialWorker {
  public:
    // Starts the thread. A worker that could not get one refuses every job.
    ThreadedSerialWorker();
    ~ThreadedSerialWorker() override;
    ThreadedSerialWorker(const ThreadedSerialWorker&) = delete;
    ThreadedSerialWorker& operator=(const ThreadedSerialWorker&) = delete;

    bool post(Job job) override;
    bool running() const { return m_thread.joinable(); }

  private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

class InlineSerialWorker final : public SerialWorker {
  public:
    bool post(Job job) override {
        if (job) job();
        return true;
    }
};

}  // namespace korvane
