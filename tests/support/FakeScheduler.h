#pragma once
// A deterministic clock and scheduler on virtual time. `advance(dt)` moves time forward and
// runs every task that falls due, in time order (posting order on ties); `runPosted()` runs
// what was posted. Nothing sleeps. The scheduler is not thread-safe beyond `post`; the clock
// may be read from any thread (a relay or network thread keeps its deadlines on it) while the
// test moves it.

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace korvane::testing {

// Wall and steady time move together, except through `setNow`. For code that waits in a loop
// of its own on the calling thread (a child's deadline, a grace period), `stepEachReading`
// makes every reading of steady time move both clocks on by `seconds` first, so the loop's
// deadline passes after a known number of turns.
class FakeClock final : public Clock {
  public:
    explicit FakeClock(Date start = 800000000.0) : m_now(start) {}
    Date now() const override { return m_now.load(); }
    double steady() const override {
        double step = m_step.load();
        if (step > 0) {
            m_now.store(m_now.load() + step);
            return m_steady.fetch_add(step) + step;
        }
        return m_steady.load();
    }
    void advance(double seconds) {
        m_now.store(m_now.load() + seconds);
        m_steady.fetch_add(seconds);
    }
    void setNow(Date now) { m_now.store(now); }  // a wall-clock jump; steady time keeps going
    void stepEachReading(double seconds) { m_step.store(seconds); }

  private:
    mutable std::atomic<Date> m_now;
    mutable std::atomic<double> m_steady{1000.0};
    std::atomic<double> m_step{0};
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
