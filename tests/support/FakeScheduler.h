#pragma once
// A deterministic clock and scheduler on virtual time. `advance(dt)` moves time forward and
// runs every task that falls due, in time order (posting order on ties); `runPosted()` runs
// what was posted. Nothing sleeps. Not thread-safe beyond `post`.

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace korvane::testing {

class FakeClock final : public Clock {
  public:
    explicit FakeClock(Date start = 800000000.0) : m_now(start) {}
    Date now() const override { return m_now; }
    double steady() const override { return m_steady; }
    void advance(double seconds) {
        m_now += seconds;
        m_steady += seconds;
    }
    void setNow(Date now) { m_now = now; }  // a wall-clock jump; steady time keeps going

  private:
    Date m_now;
    double m_steady = 1000.0;
};

class FakeScheduler final : public Scheduler {
  public:
    explicit FakeScheduler(FakeClock& clock) : m_clock(clock) {}

    void post(Task task) override;
    Handle after(double seconds, Task task) override;
    Handle every(double seconds, Task task, double tolerance = 0) override;

    // Runs posted tasks (and tasks they post) until none is left.
    void runPosted();
    // Moves the clock forward by `seconds`, running posted and due tasks on the way.
    void advance(double seconds);
    // Number of timers that are still active.
    size_t pendingTimers() const;

  private:
    struct Timer {
        double due;
        double interval;  // 0 for one-shot
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    FakeClock& m_clock;
    std::mutex m_postMutex;
    std::vector<Task> m_posted;
    std::multimap<std::pair<double, uint64_t>, Timer> m_timers;
    uint64_t m_sequence = 0;
};

}  // namespace korvane::testing
