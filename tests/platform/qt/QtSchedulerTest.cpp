/*
 * Checks that QtScheduler runs posted tasks in order and that its timer handles control their
 * timers. Nothing runs until spin() turns the event loop, so tasks and timers share the test's
 * thread and the counters need no locks.
 */
#include "platform/qt/QtScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>
#include <vector>

namespace korvane {
namespace {

// Runs the event loop until `done` or a generous real-time limit.
template <typename Done>
void spin(Done done, int limitMs = 5000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

TEST(QtSchedulerTest, PostedTasksRunInOrderFromAnyThread) {
    QtScheduler scheduler;
    std::vector<int> order;
    scheduler.post([&] { order.push_back(1); });
    // Joining before the third post fixes the order: the task from the other thread is already
    // queued.
    std::thread([&] { scheduler.post([&] { order.push_back(2); }); }).join();
    scheduler.post([&] { order.push_back(3); });
    spin([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtSchedulerTest, CancelledTimersNeverRunAndRepeatingOnesStop) {
    QtScheduler scheduler;
    int once = 0, cancelled = 0, repeated = 0;
    auto a = scheduler.after(0.01, [&] { ++once; });
    auto b = scheduler.after(0.01, [&] { ++cancelled; });
    b.cancel();
    auto c = scheduler.every(0.01, [&] { ++repeated; });
    spin([&] { return once == 1 && repeated >= 3; });
    EXPECT_FALSE(a.active());  // a one-shot that ran is no longer active
    // Replacing the handle with an empty one stops the repeating timer.
    c = Scheduler::Handle();
    const int stoppedAt = repeated;
    bool waited = false;
    // 60 ms is six periods of the 10 ms timer, enough for one still running to show itself.
    QTimer::singleShot(60, [&] { waited = true; });
    spin([&] { return waited; });
    EXPECT_EQ(once, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(repeated, stoppedAt);
}

}  // namespace
}  // namespace korvane
