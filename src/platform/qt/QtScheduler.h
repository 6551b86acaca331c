#pragma once
// The app's `Scheduler` on the Qt event loop: `post` queues the task to the main thread's
// event loop from any thread; `after` and `every` are QTimers owned by the scheduler. A
// cancelled handle's timer is stopped and deleted on the main thread at its next wake-up (or, for
// long ones, at the next sweep), so cancelled timers never pile up. Construct on the main thread,
// after the QCoreApplication, and keep it alive for as long as anything may post to it.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/Scheduler.h"

namespace korvane {

class QtScheduler final : public Scheduler {
  public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void post(Task task) override;
    Handle after(double seconds, Task task) override;
    Handle every(double seconds, Task task, double tolerance = 0) override;

  private:
    // A cancelled timer far in the future (a reset a day away, re-armed on every refresh)
    // would linger until it fires: one coarse sweep deletes them while any exist.
    static constexpr double kSweepSeconds = 30;
    struct LongTimer {
        QPointer<QTimer> timer;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    Handle start(double seconds, Task task, bool repeating, double tolerance);
    void sweep();

    QObject m_context;  // lives on the main thread; queued tasks and timers belong to it
    QTimer m_sweep;
    std::vector<LongTimer> m_long;
};

}  // namespace korvane
