/*
 * Runs a real event loop against the steady clock and checks task order, timer delays,
 * cancellation and wake-ups from other threads. The tests queue work, then call runFor, which
 * returns true once quit is called and false when the time runs out. Timers live only as long as
 * their handles, so each handle is kept in a variable that outlasts the run, unless dropping it is
 * the point.
 */
#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace korvane {
namespace {

// Generous bounds: the tests end as soon as the awaited thing happens.
constexpr double kPatience = 5.0;

TEST(EventLoop, RunsPostedTasksInOrderAndTimersByDueTime) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    std::vector<std::string> log;
    // Armed before the 0.01 timer although due after it, so the log shows order by due time, not
    // by creation.
    auto late = loop->after(0.03, [&] {
        log.push_back("late");
        loop->quit();
    });
    auto early = loop->after(0.01, [&] { log.push_back("early"); });
    auto cancelled = loop->after(0.02, [&] { log.push_back("cancelled"); });
    // It was due at 0.02, before the quit at 0.03, so a cancel without effect would show in the
    // log.
    cancelled.cancel();
    loop->post([&] {
        log.push_back("first");
        // A task posted by a task joins the back of the queue, behind "second".
        loop->post([&] { log.push_back("posted by a task"); });
    });
    loop->post([&] { log.push_back("second"); });

    EXPECT_TRUE(loop->runFor(kPatience));
    EXPECT_EQ(log,
              (std::vector<std::string>{"first", "second", "posted by a task", "early", "late"}));
}

TEST(EventLoop, TimersWaitAtLeastTheirDelayAndRepeatUntilCancelled) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    SystemClock clock;
    // Read before the timer is armed, so the measured span cannot come out shorter than the real
    // delay.
    double started = clock.steady();
    double fired = 0;
    auto once = loop->after(0.05, [&] {
        fired = clock.steady();
        loop->quit();
    });
    ASSERT_TRUE(loop->runFor(kPatience));
    EXPECT_GE(fired - started, 0.05);

    int ticks = 0;
    // Declared ahead of the callback, which needs to reach its own handle to cancel it.
    Scheduler::Handle tick, done;
    tick = loop->every(0.01, [&] {
        if (++ticks < 3) return;
        tick.cancel();
        done = loop->after(0.03, [&] { loop->quit(); });  // room for a tick that must not come
    });
    ASSERT_TRUE(loop->runFor(kPatience));
    EXPECT_EQ(ticks, 3);
}

TEST(EventLoop, RunForReturnsFalseWhenTimeRunsOut) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    SystemClock clock;
    bool ran = false;
    loop->post([&] { ran = true; });
    double started = clock.steady();
    EXPECT_FALSE(loop->runFor(0.02));
    EXPECT_TRUE(ran);
    EXPECT_GE(clock.steady() - started, 0.02);
    EXPECT_FALSE(loop->runFor(0));  // nothing queued: returns at once
}

TEST(EventLoop, PostAndQuitFromOtherThreadsWakeTheSleepingLoop) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    constexpr int kThreads = 4;
    constexpr int kTasks = 500;
    std::atomic<int> done{0};
    int ran = 0;  // main thread only
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kTasks; ++i)
                loop->post([&] { ++ran; });
            // Only the last thread to finish sees the count reach 4, so its quit task is queued
            // behind all 2000 increments. Calling quit directly could stop the loop before they
            // had run.
            if (++done == kThreads) loop->post([&] { loop->quit(); });
        });
    }
    EXPECT_TRUE(loop->runFor(kPatience));
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(ran, kThreads * kTasks);

    // This quit may land before or after runFor starts, and the run must end with true either way.
    std::thread quitter([&] { loop->quit(); });
    EXPECT_TRUE(loop->runFor(kPatience));
    quitter.join();
}

TEST(EventLoop, QuitInsideATaskKeepsTheRestForTheNextRun) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    std::vector<int> log;
    loop->post([&] {
        log.push_back(1);
        loop->quit();
    });
    loop->post([&] { log.push_back(2); });
    EXPECT_TRUE(loop->runFor(kPatience));
    EXPECT_EQ(log, (std::vector<int>{1}));
    // Task 2 is still queued from the first run, so it runs ahead of this quit and the log becomes
    // 1, 2.
    loop->post([&] { loop->quit(); });
    EXPECT_TRUE(loop->runFor(kPatience));
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(EventLoop, DroppedHandleStopsTheTimer) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    bool fired = false;
    {
        // With a delay of 0 it would be due at once, so only the handle's destruction keeps fired
        // false.
        auto handle = loop->after(0, [&] { fired = true; });
    }
    auto stop = loop->after(0.02, [&] { loop->quit(); });
    EXPECT_TRUE(loop->runFor(kPatience));
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace korvane
