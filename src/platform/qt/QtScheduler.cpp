/*
 * Turns delays in seconds into Qt timers on one event loop. One-shot and repeating requests both
 * end in start(), which shares an atomic flag between the returned handle and the timer's
 * callback; the callback reads it before running the task. Timers longer than the sweep interval
 * are also listed, so sweep() can drop cancelled ones early.
 */
#include "platform/qt/QtScheduler.h"

#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace korvane {

namespace {

// Rounds up so a timer isn't asked to fire early: 0.0004 s gives 1 ms, not 0. The negated test
// also sends NaN to 0, and the cap keeps the cast from overflowing.
int milliseconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return static_cast<int>(std::min(ms, double(std::numeric_limits<int>::max())));
}

}  // namespace

QtScheduler::QtScheduler() {
    m_sweep.setInterval(milliseconds(kSweepSeconds));
    m_sweep.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&m_sweep, &QTimer::timeout, &m_context, [this] { sweep(); });
}

void QtScheduler::sweep() {
    std::erase_if(m_long, [](const LongTimer& entry) {
        // Null once the timer has deleted itself after firing or after seeing its flag set.
        if (!entry.timer) return true;
        if (!entry.cancelled->load()) return false;
        entry.timer->deleteLater();
        return true;
    });
    if (m_long.empty()) m_sweep.stop();
}
QtScheduler::~QtScheduler() = default;

void QtScheduler::post(Task task) {
    QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
}

Scheduler::Handle QtScheduler::after(double seconds, Task task) {
    return start(seconds, std::move(task), false, 0);
}

Scheduler::Handle QtScheduler::every(double seconds, Task task, double tolerance) {
    return start(seconds, std::move(task), true, tolerance);
}

Scheduler::Handle QtScheduler::start(double seconds, Task task, bool repeating, double tolerance) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* timer = new QTimer(&m_context);
    timer->setSingleShot(!repeating);
    // Timers under a second are the panel's hover delays and animation steps: keep them close.
    timer->setTimerType(seconds < 1      ? Qt::PreciseTimer
                        : tolerance >= 1 ? Qt::VeryCoarseTimer
                                         : Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_context,
                     [timer, cancelled, repeating, task = std::move(task)] {
                         if (cancelled->load()) {
                             timer->deleteLater();
                             return;
                         }
                         if (!repeating) {
                             // Marked spent before the task runs. Deletion is deferred because the
                             // timer is still emitting and owns this lambda.
                             cancelled->store(true);
                             timer->deleteLater();
                         }
                         task();
                     });
    timer->start(milliseconds(seconds));
    // A 30 s timer relies on its own wake-up; a 31 s one is listed.
    if (seconds > kSweepSeconds) {
        m_long.push_back({timer, cancelled});
        if (!m_sweep.isActive()) m_sweep.start();
    }
    return Handle(cancelled);
}

}  // namespace korvane
