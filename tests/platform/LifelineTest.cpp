/*
 * Checks that a task posted through a watch runs only while its Lifeline lasts, and that moving a
 * lifeline takes its watches along. The fake scheduler holds tasks until runPosted, so a test can
 * end the owner between a post and its run.
 */
#include "platform/Lifeline.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

TEST(Lifeline, APostedTaskRunsOnlyWhileTheLifelineLasts) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    int ran = 0;
    std::optional<Lifeline> lifeline(std::in_place);
    Lifeline::Watch watch = lifeline->watch();

    // Posts from another thread; the join makes sure the task is queued before runPosted.
    std::thread([&] { watch.post(scheduler, [&] { ++ran; }); }).join();
    scheduler.runPosted();
    EXPECT_EQ(ran, 1);

    // Posted while alive, run after the owner went: dropped.
    watch.post(scheduler, [&] { ++ran; });
    lifeline.reset();
    EXPECT_TRUE(watch.ended());
    EXPECT_TRUE(watch.flag().load());
    scheduler.runPosted();
    watch.post(scheduler, [&] { ++ran; });
    scheduler.runPosted();
    EXPECT_EQ(ran, 1);
}

TEST(Lifeline, EndingOrMovingAwayEndsTheWatchesHeldSoFar) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    Lifeline first;
    Lifeline::Watch early = first.watch();
    Lifeline second(std::move(first));
    EXPECT_TRUE(first.ended());
    // A watch taken from a moved-from lifeline starts out ended.
    EXPECT_TRUE(first.watch().ended());
    EXPECT_FALSE(early.ended());  // the flag moved with the lifeline

    Lifeline third;
    Lifeline::Watch replaced = third.watch();
    third = std::move(second);
    EXPECT_TRUE(replaced.ended());  // the lifeline it watched was overwritten
    EXPECT_FALSE(early.ended());
    // The flag that early watches went from first to second to third, so ending third ends it.
    third.end();
    EXPECT_TRUE(early.ended());
}

}  // namespace
}  // namespace korvane
