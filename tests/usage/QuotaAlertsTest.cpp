/*
 * Checks when a quota window leads to a warning and how warnings already given are remembered. The
 * evaluator compares successive readings: a window must first be seen above the threshold of
 * remaining percent and then at or below it. It keeps the windows seen above in memory, and a map
 * of sent keys that can be stored in the defaults. Tests therefore evaluate a high reading before
 * a low one, and move a fake clock to reach the reset.
 */
#include "usage/QuotaAlerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;

// The tests read and write the store directly under this name, so it has to match the one the
// evaluator uses.
const char* const kSent = "quotaWarningsSent";

UsageReport reportWith(const std::string& id, std::vector<WindowLimit> quota) {
    UsageReport report;
    report.id = id;
    report.quota = std::move(quota);
    return report;
}

// Rounding gives nearby reset times one key, so a reset reported a fraction of a second
// differently need not look like a new period. Halves go away from zero: 1700000000.5 becomes
// 1700000001 and -2.5 becomes -3.
TEST(QuotaAlerts, KeyRoundsTheResetToWholeUnixSeconds) {
    EXPECT_EQ(QuotaAlerts::key("Kimi", WindowLimit{300, 10, dateFromUnix(1700000000.4)}),
              "Kimi:300:1700000000.0");
    EXPECT_EQ(QuotaAlerts::key("Codex", WindowLimit{10080, 10, dateFromUnix(1700000000.5)}),
              "Codex:10080:1700000001.0");
    EXPECT_EQ(QuotaAlerts::key("Codex", WindowLimit{0, 10, dateFromUnix(-2.5)}), "Codex:0:-3.0");
}

struct Step {
    double used;
    bool doubtful;  // the report is stale or carries an issue
    bool alerts;
};

struct EdgeCase {
    const char* name;
    int threshold;
    std::vector<Step> steps;
};

// The threshold is what remains, not what is used. With threshold 10, 85 used leaves 15 and is
// above; 90 used leaves exactly 10 and fires. Going back to 50 used and then to 92 stays silent,
// because the period's key has already been sent.
TEST(QuotaAlerts, FiresOnceWhenAWindowCrossesTheLineBetweenTwoEvaluations) {
    const EdgeCase cases[] = {
        {"LowOnFirstSight", 10, {{95, false, false}, {96, false, false}}},
        {"CrossesOnce", 10, {{85, false, false}, {90, false, true}, {95, false, false}}},
        {"StaleOnCrossingForgetsAbove",
         10,
         {{85, false, false}, {90, true, false}, {95, false, false}}},
        {"RecoversAndCrossesAgainInOnePeriod",
         10,
         {{85, false, false}, {90, false, true}, {50, false, false}, {92, false, false}}},
        {"ExactlyAtTheLine", 50, {{49.9, false, false}, {50, false, true}}},
    };
    for (const EdgeCase& c : cases) {
        // Alerts must be the same with and without a store, since the store only carries sent keys
        // over to a later instance.
        for (bool persisted : {true, false}) {
            FakeClock clock;
            MemoryDefaults defaults;
            QuotaAlerts alerts(persisted ? &defaults : nullptr);
            // The reset is an hour ahead and a case takes a few 60 second steps, so the readings
            // share one period and one key.
            const WindowLimit base{300, 0, clock.now() + 3600};
            for (size_t i = 0; i < c.steps.size(); ++i) {
                WindowLimit w = base;
                w.used = c.steps[i].used;
                UsageReport report = reportWith("Kimi", {w});
                if (c.steps[i].doubtful) {
                    // Even steps are marked stale and odd ones carry an issue, so a doubtful
                    // report shows one of the two signs and not both.
                    report.stale = i % 2 == 0;
                    if (!report.stale) report.issue = SubscriptionIssue::timeout;
                }
                auto fired = alerts.evaluate({report}, c.threshold, clock.now());
                std::vector<QuotaAlert> expected;
                if (c.steps[i].alerts) expected.push_back({"Kimi", w});
                EXPECT_EQ(fired, expected) << c.name << " step " << i;
                clock.advance(60);
            }
            if (!persisted) {
                EXPECT_FALSE(defaults.value(kSent)) << c.name;
            }
        }
    }
}

TEST(QuotaAlerts, SentSurvivesARestartUntilTheResetPasses) {
    FakeClock clock;
    MemoryDefaults defaults;
    const WindowLimit high{300, 50, clock.now() + 600};
    WindowLimit low = high;
    low.used = 92;
    {
        QuotaAlerts alerts(&defaults);
        // Records the window as above the line, with 50 percent left. Without this reading the
        // drop to 8 percent would be a first sight and would give no alert.
        alerts.evaluate({reportWith("Codex", {high})}, 10, clock.now());
        ASSERT_EQ(alerts.evaluate({reportWith("Codex", {low})}, 10, clock.now()).size(), 1u);
    }
    // The used share is not part of the key, so the key taken from the high reading also fits the
    // low one.
    const std::string key = QuotaAlerts::key("Codex", high);
    ASSERT_TRUE(defaults.value(kSent));
    EXPECT_EQ(*defaults.value(kSent), (Json{{key, unixFromDate(high.reset)}}));

    // After a restart the same period is not announced again.
    QuotaAlerts restarted(&defaults);
    EXPECT_EQ(restarted.sent().count(key), 1u);
    // Only the sent keys are stored. What was above the line has to be observed again after a
    // restart.
    EXPECT_TRUE(restarted.above().empty());
    clock.advance(60);
    // Puts the window above the line again, so the silence that follows is due to the stored key
    // and not to a missing first reading.
    restarted.evaluate({reportWith("Codex", {high})}, 10, clock.now());
    EXPECT_TRUE(restarted.evaluate({reportWith("Codex", {low})}, 10, clock.now()).empty());

    // Once the reset passes the key is dropped and the store rewritten, with no alert.
    clock.advance(540);
    // Together with the 60 seconds before, the clock now stands exactly on the reset at 600. The
    // key is dropped even though no report is passed in.
    EXPECT_TRUE(restarted.evaluate({}, 10, clock.now()).empty());
    EXPECT_TRUE(restarted.sent().empty());
    EXPECT_EQ(*defaults.value(kSent), Json::object());

    // The next period is a new key and may be announced.
    WindowLimit next{300, 50, clock.now() + 18000};
    restarted.evaluate({reportWith("Codex", {next})}, 10, clock.now());
    next.used = 95;
    EXPECT_EQ(restarted.evaluate({reportWith("Codex", {next})}, 10, clock.now()).size(), 1u);
}

// One bad entry discards the whole map: the first value also holds a well-formed Kimi entry, and
// still nothing is loaded. A Boolean does not count as a number.
TEST(QuotaAlerts, StoredValueOfAnotherShapeIsIgnoredWhole) {
    const Json values[] = {
        Json{{"Kimi:300:1700000000.0", 1700000000.0}, {"Codex:300:1.0", "x"}},
        Json{{"Kimi:300:1700000000.0", true}},
        Json::array({1.0}),
        Json("Kimi"),
    };
    for (const Json& value : values) {
        MemoryDefaults defaults;
        defaults.setValue(kSent, value);
        EXPECT_TRUE(QuotaAlerts(&defaults).sent().empty()) << value.dump();
    }
    MemoryDefaults defaults;
    // An integer reset is accepted and becomes a double.
    defaults.setValue(kSent, Json{{"Kimi:300:1700000000.0", 1700000000}});
    EXPECT_EQ(QuotaAlerts(&defaults).sent(),
              (std::map<std::string, double>{{"Kimi:300:1700000000.0", 1700000000.0}}));
}

TEST(QuotaAlerts, EndedWindowsAreIgnoredAndReportsAlertInOrder) {
    FakeClock clock;
    QuotaAlerts alerts(nullptr);
    const Date now = clock.now();
    // A reset equal to the present already counts as ended, so the window is not recorded as above
    // despite its 50 percent left.
    const WindowLimit ended{300, 50, now};
    alerts.evaluate({reportWith("Kimi", {ended})}, 20, now);
    EXPECT_TRUE(alerts.above().empty());

    // With threshold 20 both start above the line, with 90 and 80 percent left. The low readings
    // leave 15 and exactly 20, so both fire, in the order the reports are passed.
    const WindowLimit aHigh{300, 10, now + 60}, bHigh{10080, 20, now + 600};
    WindowLimit aLow = aHigh, bLow = bHigh;
    aLow.used = 85;
    bLow.used = 80;
    alerts.evaluate({reportWith("Kimi", {aHigh}), reportWith("Codex", {bHigh})}, 20, now);
    auto fired =
        alerts.evaluate({reportWith("Kimi", {aLow}), reportWith("Codex", {bLow})}, 20, now + 1);
    EXPECT_EQ(fired, (std::vector<QuotaAlert>{{"Kimi", aLow}, {"Codex", bLow}}));
}

TEST(QuotaAlerts, ClearingAboveSilencesTheNextEvaluation) {
    FakeClock clock;
    QuotaAlerts alerts(nullptr);
    WindowLimit w{300, 60, clock.now() + 3600};
    // With 60 used, 40 percent is left against a threshold of 30, so the window is recorded as
    // above the line.
    alerts.evaluate({reportWith("Kimi", {w})}, 30, clock.now());
    alerts.clearAbove();
    w.used = 85;
    EXPECT_TRUE(alerts.evaluate({reportWith("Kimi", {w})}, 10, clock.now()).empty());
}

}  // namespace
}  // namespace korvane
