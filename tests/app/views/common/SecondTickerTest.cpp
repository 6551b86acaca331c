/*
 * Drives a SecondTicker with a fake clock and scheduler, so seconds pass when advance() is called
 * and no real waiting happens. Views join with a callback and leave by the id they got; the ticker
 * runs while someone is joined.
 */
#include "app/views/common/SecondTicker.h"

#include <gtest/gtest.h>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

TEST(SecondTickerTest, TicksOnWholeSecondsOnlyWhileJoined) {
    FakeClock clock(1000.25);
    FakeScheduler scheduler(clock);
    SecondTicker ticker(clock, scheduler);
    EXPECT_FALSE(ticker.ticking());

    int a = 0, b = 0;
    const auto first = ticker.join([&] { ++a; });
    const auto second = ticker.join([&] { ++b; });
    scheduler.advance(0.7);  // 1000.95: not yet
    EXPECT_EQ(a, 0);
    scheduler.advance(0.1);  // 1001.05: the boundary passed once
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    // From 1001.05 to 1003.05 two boundaries pass, 1002 and 1003, so the count goes from 1 to 3.
    scheduler.advance(2.0);
    EXPECT_EQ(a, 3);

    ticker.leave(first);
    scheduler.advance(1.0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    ticker.leave(second);
    EXPECT_FALSE(ticker.ticking());
}

TEST(SecondTickerTest, AViewMayLeaveFromItsOwnTick) {
    FakeClock clock(1000.5);
    FakeScheduler scheduler(clock);
    SecondTicker ticker(clock, scheduler);
    int ticks = 0;
    // Declared before join() because the callback captures it by reference; by the first tick it
    // holds the real id.
    SecondTicker::Id id = 0;
    id = ticker.join([&] {
        ++ticks;
        ticker.leave(id);
    });
    // Three boundaries pass, 1001 to 1003, yet the callback runs once, having left during the
    // first.
    scheduler.advance(3.0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(ticker.ticking());
}

}  // namespace
}  // namespace korvane
