#pragma once
// The Scheduler of processes that run without Qt (command-line modes, tests, benchmarks): a
// FIFO of posted tasks and timers on the steady clock, run on the thread that calls `run()` or
// `runFor()`. Between tasks the loop sleeps in poll on an eventfd that `post`, `after`,
// `every` and `quit` signal, so all of them may be called from any thread.
//
// The loop owns its tasks; tasks left when it is destroyed are dropped unrun. Everything
// that posts to it must stop doing so before it goes away.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Files.h"
#include "platform/Scheduler.h"

namespace korvane {

class EventLoop final : public Scheduler {
  public:
    // No loop when the wake-up descriptor cannot be made.
    static std::unique_ptr<EventLoop> create();
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void post(Task task) override;
    Handle after(double seconds, Task task) override;
    // Timers fire on time; the tolerance is not used.
    Handle every(double seconds, Task task, double tolerance = 0) override;

    // Runs tasks until `quit()`.
    void run();
    // Runs tasks until `quit()` or until `seconds` have passed; true when `quit()` ended it.
    bool runFor(double seconds);
    // Ends the current run once the running task returns, or the next run at once when none
    // is running. Tasks not yet run stay queued for the next run.
    void quit();

  private:
    explicit EventLoop(Fd wake);
    struct Timer {
        double interval;  // 0 for a one-shot timer
        std::shared_ptr<Task> task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    using TimerKey = std::pair<double, uint64_t>;  // due time, then order of creation

    Handle addTimer(double seconds, double interval, Task task);
    bool runUntil(const double* deadline);
    bool takeQuit();  // with m_mutex held
    void wake();
    void drainWake();

    Fd m_wake;
    std::mutex m_mutex;
    std::deque<Task> m_posted;
    std::multimap<TimerKey, Timer> m_timers;
    uint64_t m_sequence = 0;
    bool m_quit = false;
};

}  // namespace korvane
