/*
 * Checks a scheduler that runs on a FakeClock moved by advance, so order and times can be compared
 * exactly without waiting.
 */
#include "support/FakeScheduler.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

TEST(FakeScheduler, RunsDueTasksInTimeOrderAndHonoursCancellation) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    std::vector<std::string> log;
    auto late = scheduler.after(2, [&] { log.push_back("late"); });
    auto early = scheduler.after(1, [&] { log.push_back("early"); });
    auto cancelled = scheduler.after(1.5, [&] { log.push_back("cancelled"); });
    auto tick = scheduler.every(0.75, [&] { log.push_back("tick"); });
    scheduler.post([&] { log.push_back("posted"); });
    cancelled.cancel();

    // Up to 1.9 the due timers are tick at 0.75, early at 1 and tick at 1.5; late waits for 2.
    scheduler.advance(1.9);
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "tick", "early", "tick"}));
    tick = Scheduler::Handle();  // dropping the handle stops the repeating task
    scheduler.advance(5);
    EXPECT_EQ(log.back(), "late");
    // Four entries from before plus late; a surviving tick would have added more from 2.25 on.
    EXPECT_EQ(log.size(), 5u);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(FakeScheduler, ClockMovesToEachTaskAsItRuns) {
    FakeClock clock(100);
    FakeScheduler scheduler(clock);
    Date seen = 0;
    auto h = scheduler.after(3, [&] { seen = clock.now(); });
    scheduler.advance(10);
    // The task sees 100 + 3, though advance carries on to 110.
    EXPECT_EQ(seen, 103);
    EXPECT_EQ(clock.now(), 110);
}

}  // namespace
}  // namespace korvane
