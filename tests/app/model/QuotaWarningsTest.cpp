// The low-quota warnings of the panel: when they are queued, when they are shown, and which
// are dropped when their turn comes. The reports are plain values the test changes between
// calls; a real Notices holds the footer.

#include "app/model/QuotaWarnings.h"

#include <gtest/gtest.h>

#include "app/model/Notices.h"
#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using Outcome = PanelNotice::Outcome;

// Joins QuotaWarnings to a real Notices in a loop: a warning is shown through notices, and when
// the footer empties, notices calls present() to try the next one. The tests drive it by changing
// reports, threshold and requestQueued, then calling evaluate or advancing the scheduler.
struct WarningsHarness {
    FakeClock clock;
    // Declared after clock because it is built from it; members are initialised in declaration
    // order.
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    std::vector<UsageReport> reports;
    int threshold = 20;
    bool requestQueued = false;
    int popped = 0;
    std::vector<PanelNotice> shown;
    std::unique_ptr<QuotaWarnings> warnings;
    // The callback dereferences warnings, which is still null while this member is built and is
    // filled in the constructor body. It must therefore not fire during construction.
    Notices notices{scheduler, {[this] { warnings->present(); }, {}}};

    WarningsHarness() {
        warnings = std::make_unique<QuotaWarnings>(
            &defaults, clock,
            QuotaWarnings::Context{[this](Date) { return reports; }, [this] { return threshold; },
                                   [this] { return notices.notice().has_value() || requestQueued; },
                                   [this](PanelNotice n) {
                                       // Copied into the log before the move on the next line
                                       // leaves n without dependable contents.
                                       shown.push_back(n);
                                       notices.show(std::move(n));
                                   },
                                   [this] { ++popped; }});
    }

    WindowLimit window(int64_t minutes, double used) const {
        // The reset is an hour after the current fake time, so two calls without an advance
        // between them describe the same period and differ just in usage.
        return WindowLimit{minutes, used, clock.now() + 3600};
    }
    // Updates a known id in place, so reports keep the order in which they were first added, and
    // appends a new one otherwise.
    void report(const std::string& id, std::vector<WindowLimit> quota, bool stale = false) {
        for (UsageReport& r : reports)
            if (r.id == id) {
                r.quota = std::move(quota);
                r.stale = stale;
                return;
            }
        UsageReport r;
        r.id = id;
        r.quota = std::move(quota);
        r.stale = stale;
        reports.push_back(r);
    }
    // Gives nothing both for an empty footer and for a notice of another kind, so a false result
    // does not prove that the footer is free.
    std::optional<WindowLimit> lowQuota() const {
        if (!notices.notice()) return std::nullopt;
        if (auto* low = std::get_if<PanelNotice::LowQuota>(&notices.notice()->kind))
            return low->window;
        return std::nullopt;
    }
};

TEST(QuotaWarnings, AWindowThatCrossesTheLineIsShownWithItsCurrentReading) {
    WarningsHarness h;
    // 70 % used leaves 30 %, above the threshold of 20. This first reading matters, because a
    // warning needs a window that was seen above the line before it fell below.
    const WindowLimit first = h.window(300, 70);
    h.report("Codex", {first});
    h.warnings->evaluate(h.clock.now());
    EXPECT_TRUE(h.shown.empty());  // seen above the line

    WindowLimit low = first;
    // The copy keeps the reset, so this is the same period, now with 15 % left and under the line.
    low.used = 85;
    h.report("Codex", {low});
    h.warnings->evaluate(h.clock.now());
    ASSERT_EQ(h.lowQuota(), low);
    EXPECT_EQ(h.notices.notice()->source, "Codex");
    EXPECT_EQ(h.notices.notice()->project, "");
    EXPECT_EQ(h.popped, 1);

    h.warnings->evaluate(h.clock.now());  // announced once per period
    EXPECT_EQ(h.shown.size(), 1u);
}

TEST(QuotaWarnings, WithThresholdOffNothingIsQueued) {
    WarningsHarness h;
    h.threshold = 0;
    // From 50 % to 99 % used would cross any ordinary line, so the empty queue is due to the
    // threshold of 0 alone.
    h.report("Codex", {h.window(300, 50)});
    h.warnings->evaluate(h.clock.now());
    h.report("Codex", {h.window(300, 99)});
    h.warnings->evaluate(h.clock.now());
    EXPECT_TRUE(h.warnings->pending().empty());
    EXPECT_TRUE(h.shown.empty());
}

TEST(QuotaWarnings, AWarningWaitsForTheRequestsAndTheirLastNotice) {
    WarningsHarness h;
    h.report("Kimi", {h.window(300, 10)});
    h.warnings->evaluate(h.clock.now());
    // Makes the busy check return true although the footer is empty, so the crossing below is
    // queued and not shown.
    h.requestQueued = true;
    const WindowLimit low = h.window(300, 90);
    h.report("Kimi", {low});
    h.warnings->evaluate(h.clock.now());
    EXPECT_TRUE(h.shown.empty());
    EXPECT_EQ(h.warnings->pending().size(), 1u);

    // The last request leaves the queue with its outcome notice.
    h.requestQueued = false;
    // The outcome notice takes over from the flag in keeping the footer busy; the warning gets its
    // turn when it expires.
    h.notices.show(PanelNotice{Outcome::delivered, "Codex", "/p"});
    h.scheduler.advance(4.9);
    EXPECT_FALSE(h.lowQuota());
    // 4.9 + 0.2 passes the 5 s life of the notice. Its expiry runs present() through the harness
    // callback, with no further evaluate.
    h.scheduler.advance(0.2);
    EXPECT_EQ(h.lowQuota(), low);
    EXPECT_EQ(h.popped, 1);
    // The warning's own notice goes after 5 s like any other.
    h.scheduler.advance(5.1);
    EXPECT_FALSE(h.notices.notice());
}

TEST(QuotaWarnings, WarningsNoLongerTrueAreDroppedAndTheNextIsTried) {
    WarningsHarness h;
    h.report("Codex", {h.window(300, 10)});
    h.report("Kimi", {h.window(300, 10)});
    h.report("MiniMax Code", {h.window(10080, 10)});
    h.warnings->evaluate(h.clock.now());
    h.notices.show(PanelNotice{Outcome::returned, "Codex", ""});  // the footer is taken
    h.report("Codex", {h.window(300, 90)});
    h.report("Kimi", {h.window(300, 90)});
    h.report("MiniMax Code", {h.window(10080, 95)});
    h.warnings->evaluate(h.clock.now());
    ASSERT_EQ(h.warnings->pending().size(), 3u);

    // Before their turn: Codex's window resets, Kimi's data goes stale.
    WindowLimit renewed = h.window(300, 90);
    // 18000 s is the 300 minutes of the window, so this is the following period. Usage is still 90
    // %, which shows that the changed reset alone is enough to drop the warning.
    renewed.reset += 18000;
    h.report("Codex", {renewed});
    h.report("Kimi", {h.window(300, 90)}, /*stale=*/true);
    // Clearing the footer triggers present(), which passes over Codex and Kimi and reaches MiniMax
    // Code within the same call.
    h.notices.show(std::nullopt);
    EXPECT_EQ(h.lowQuota(), h.window(10080, 95));
    EXPECT_EQ(h.notices.notice()->source, "MiniMax Code");
    EXPECT_TRUE(h.warnings->pending().empty());
    // Dropped warnings do not pop the panel up; the one that was shown does.
    EXPECT_EQ(h.popped, 1);
}

TEST(QuotaWarnings, AWarningBackAboveTheLineIsDropped) {
    WarningsHarness h;
    h.report("Codex", {h.window(300, 10)});
    h.warnings->evaluate(h.clock.now());
    h.notices.show(PanelNotice{Outcome::returned, "Codex", ""});
    h.report("Codex", {h.window(300, 85)});
    h.warnings->evaluate(h.clock.now());
    h.report("Codex", {h.window(300, 70)});  // e.g. a correction of the reading
    // evaluate has not run since the reading went back to 70 %, so the warning is still queued
    // here. It is checked against the current report when the footer frees up, and 30 % left is
    // above 20.
    h.scheduler.advance(5.1);
    EXPECT_FALSE(h.notices.notice());
    EXPECT_TRUE(h.warnings->pending().empty());
}

TEST(QuotaWarnings, ANewThresholdWarnsOnlyAfterANewCrossing) {
    WarningsHarness h;
    h.report("Codex", {h.window(300, 60)});
    h.warnings->evaluate(h.clock.now());
    h.notices.show(PanelNotice{Outcome::returned, "Codex", ""});
    h.report("Codex", {h.window(300, 85)});
    h.warnings->evaluate(h.clock.now());
    ASSERT_EQ(h.warnings->pending().size(), 1u);

    // The window has 15 % left, below both the old line of 20 and the new one of 50. The queued
    // warning is discarded and the window is not recorded as above, so a further fall cannot count
    // as a crossing until it has been seen above 50 % left.
    h.threshold = 50;
    h.warnings->thresholdChanged(h.clock.now());  // 85 % used is past the new line at once
    EXPECT_TRUE(h.warnings->pending().empty());
    EXPECT_TRUE(h.warnings->alerts().above().empty());
    // The old notice expires and present() runs with an empty queue, so nothing may appear or pop
    // up.
    h.scheduler.advance(5.1);
    EXPECT_TRUE(h.shown.empty());
    EXPECT_EQ(h.popped, 0);
}

}  // namespace
}  // namespace korvane
