/*
 * Checks that the display time is assigned once when the earliest quota reset is reached, and not
 * before. The harness joins a model on fake time with the refresher under test and records each
 * display-time change it observes. Tests pass reports to update(), advance the scheduler to just
 * before and then onto the expected instant, and count the recordings. Repeating update() with the
 * same reports must change nothing, while stop() makes the refresher forget the reset it was
 * tracking.
 */
#include "app/views/tabs/RefreshOnReset.h"

#include <gtest/gtest.h>

#include "app/model/ModelHarness.h"

namespace korvane {
namespace {

const Date kNow = dateFromUnix(1.76e9);

// Gives one window per reset, alike except for that time. An empty list gives a report without
// windows, which has nothing to wait for.
UsageReport reportWithResets(std::string id, std::vector<Date> resets) {
    UsageReport report;
    report.id = std::move(id);
    for (Date reset : resets)
        report.quota.push_back(WindowLimit{.minutes = 300, .used = 10, .reset = reset});
    return report;
}

// A model on fake time whose display-time assignments are counted.
struct Harness : testing::ModelHarness {
    // The base is built first, so the model, scheduler and clock exist when refresh takes them.
    // Start-up work is run before the observer is added, which keeps its display-time changes out
    // of the count.
    Harness() : ModelHarness(kNow), refresh(model, scheduler, clock) {
        scheduler.runPosted();
        model.addObserver([this](const PanelModel::Changes& changes) {
            if (changes.contains(PanelField::displayTime))
                assignments.push_back(model.displayTime());
        });
    }

    RefreshOnReset refresh;
    std::vector<Date> assignments;
};

TEST(RefreshOnResetTest, EarliestResetIsTheMinimumOverEveryWindowOfEveryReport) {
    EXPECT_EQ(RefreshOnReset::earliestReset({}), std::nullopt);
    EXPECT_EQ(RefreshOnReset::earliestReset({reportWithResets("Codex", {})}), std::nullopt);
    // The winner, kNow + 90, is the second window of its report, so neither the order of windows
    // nor that of reports may matter. The report without windows is passed over.
    EXPECT_EQ(RefreshOnReset::earliestReset({reportWithResets("Codex", {kNow + 500, kNow + 90}),
                                             reportWithResets("Kimi", {}),
                                             reportWithResets("OpenCode", {kNow + 200})}),
              kNow + 90);
}

TEST(RefreshOnResetTest, AResetThirtyHoursAheadSleepsTwiceThenRefreshesOnce) {
    Harness h;
    h.refresh.update({reportWithResets("Codex", {kNow + 30 * 3600})});

    // One sleep lasts at most a day. Thirty hours are 108000 seconds, split into 86400 and then
    // 21600, and waking from the first must only start the second.
    h.scheduler.advance(86400 - 1);
    EXPECT_TRUE(h.assignments.empty());
    h.scheduler.advance(1);  // the first sleep ends a day in, with 6 h still to go
    EXPECT_TRUE(h.assignments.empty());
    EXPECT_TRUE(h.refresh.sleeping());
    h.scheduler.advance(6 * 3600 - 1);
    EXPECT_TRUE(h.assignments.empty());
    h.scheduler.advance(1);
    ASSERT_EQ(h.assignments.size(), 1u);
    EXPECT_DOUBLE_EQ(h.assignments[0], kNow + 30 * 3600);
    EXPECT_FALSE(h.refresh.sleeping());

    // The redraw with the same reports keeps the finished task: no second assignment.
    h.refresh.update({reportWithResets("Codex", {kNow + 30 * 3600})});
    h.scheduler.advance(3 * 86400);
    EXPECT_EQ(h.assignments.size(), 1u);
}

TEST(RefreshOnResetTest, APassedResetAssignsAtOnceAndOnlyOnceForIt) {
    Harness h;
    auto reports = std::vector{reportWithResets("Codex", {kNow - 5})};
    h.refresh.update(reports);
    // Posted work is enough, with no time advanced. The value assigned is the current time, kNow,
    // and not the passed reset at kNow - 5.
    h.scheduler.runPosted();
    ASSERT_EQ(h.assignments.size(), 1u);
    EXPECT_DOUBLE_EQ(h.assignments[0], kNow);
    EXPECT_FALSE(h.refresh.sleeping());

    h.refresh.update(reports);
    h.scheduler.advance(10);
    EXPECT_EQ(h.assignments.size(), 1u);
}

TEST(RefreshOnResetTest, NoWindowsStartsNoSleep) {
    Harness h;
    h.refresh.update({reportWithResets("Codex", {})});
    EXPECT_FALSE(h.refresh.sleeping());
    h.scheduler.advance(10 * 86400);
    EXPECT_TRUE(h.assignments.empty());
}

TEST(RefreshOnResetTest, StoppingWhileAsleepCancelsTheAssignment) {
    Harness h;
    h.refresh.update({reportWithResets("Codex", {kNow + 60})});
    h.scheduler.advance(30);
    h.refresh.stop();
    EXPECT_FALSE(h.refresh.sleeping());
    h.scheduler.advance(3600);
    EXPECT_TRUE(h.assignments.empty());

    // Shown again: the same reset is tracked anew.
    h.refresh.update({reportWithResets("Codex", {kNow + 60})});
    h.scheduler.advance(3600);
    EXPECT_EQ(h.assignments.size(), 1u);
}

TEST(RefreshOnResetTest, ANewEarliestResetReplacesTheSleepingTask) {
    Harness h;
    h.refresh.update({reportWithResets("Codex", {kNow + 600})});
    h.scheduler.advance(10);
    h.refresh.update(
        {reportWithResets("Codex", {kNow + 600}), reportWithResets("Kimi", {kNow + 100})});
    // Ten seconds have gone by, so this reaches kNow + 100, the Kimi reset. The first sleep, aimed
    // at kNow + 600, must not survive the replacement.
    h.scheduler.advance(90);
    ASSERT_EQ(h.assignments.size(), 1u);
    EXPECT_DOUBLE_EQ(h.assignments[0], kNow + 100);

    // The passed window left the reports: the next reset is tracked, and the old sleep for
    // it was not kept alive twice.
    h.refresh.update({reportWithResets("Codex", {kNow + 600})});
    // Moves from kNow + 100 to kNow + 600. Exactly one more assignment and an empty timer list
    // show that a single sleep was waiting for that reset.
    h.scheduler.advance(500);
    EXPECT_EQ(h.assignments.size(), 2u);
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
}

}  // namespace
}  // namespace korvane
