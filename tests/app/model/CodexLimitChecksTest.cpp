// When the panel reads Codex limits: the throttle (on the steady clock), the report rules,
// the manual refresh, and what stopping or quitting does to a running read. The read is a
// fake that keeps its completions and notices when it is dropped.

#include "app/model/CodexLimitChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using Trigger = CodexLimitChecks::Trigger;

// What the panel currently knows about Codex when a check runs. `none` gives an empty report list,
// `noWindows` a report without quota, and `fresh` and `stale` the same single window with only the
// stale flag differing.
enum class CodexReport { none, noWindows, fresh, stale };

// The lambdas capture `this`, so a harness must stay where it was built. `checks` is declared last
// and is therefore destroyed first, while the counters that its tokens and callbacks write to
// still exist.
struct ChecksHarness {
    FakeClock clock;
    CodexReport report = CodexReport::noWindows;
    bool codexOff = false;
    std::vector<CodexLimits::Completion> reads;  // one per started read
    int dropped = 0;                             // reads whose running token was dropped
    std::vector<Date> evaluated;
    std::unique_ptr<CodexLimitChecks> checks;

    ChecksHarness() {
        auto read = [this](CodexLimits::Completion done) -> CodexLimitChecks::Running {
            // The completion stays here even after the token is dropped, which lets a test deliver
            // a late answer.
            reads.push_back(std::move(done));
            // A shared_ptr built from nullptr with a deleter still runs that deleter when its last
            // owner lets go, so dropping the token is counted although the pointer itself tests
            // false.
            return std::shared_ptr<void>(nullptr, [this](void*) { ++dropped; });
        };
        checks = std::make_unique<CodexLimitChecks>(
            clock, read,
            CodexLimitChecks::Context{[this] { return codexOff; },
                                      [this](Date now) { return reports(now); },
                                      [this](Date now) { evaluated.push_back(now); },
                                      {}});
    }

    std::vector<UsageReport> reports(Date now) const {
        if (report == CodexReport::none) return {};
        UsageReport r;
        r.id = "Codex";
        if (report != CodexReport::noWindows) r.quota = {WindowLimit{300, 10, now + 600}};
        r.stale = report == CodexReport::stale;
        return {r};
    }
    // Stamped from the harness clock, so two calls with the same `used` and no clock movement
    // between them compare equal. The tests rely on this when they compare limits() with a newly
    // built snapshot.
    UsageSnapshot snapshot(double used) const {
        return UsageSnapshot{
            "Codex", clock.now(), {WindowLimit{300, used, clock.now() + 600}}, std::nullopt, ""};
    }
    void check(Trigger trigger) { checks->check(clock.now(), trigger); }
};

// Each row may start an earlier read, moves the clocks, sets the report and the off switch, then
// makes one check and looks at whether that check started a read.
TEST(CodexLimitChecks, ThrottleAndReportTable) {
    enum class Before { nothing, readAgo, readRunning };
    struct Row {
        const char* name;
        Before before;
        double ago;        // steady seconds since the previous read started
        double wallShift;  // how far the wall clock jumped meanwhile
        CodexReport report;
        bool off;
        Trigger trigger;
        // Whether the final check starts a read. The earlier one is not counted.
        bool reads;
    };
    const auto automatic = Trigger::automatic, manual = Trigger::manual;
    const Row rows[] = {
        {"first check, no windows", Before::nothing, 0, 0, CodexReport::noWindows, false, automatic,
         true},
        {"first check, fresh windows", Before::nothing, 0, 0, CodexReport::fresh, false, automatic,
         false},
        {"first check, stale windows", Before::nothing, 0, 0, CodexReport::stale, false, automatic,
         true},
        {"no Codex report", Before::nothing, 0, 0, CodexReport::none, false, manual, false},
        {"299 s after the last start", Before::readAgo, 299, 0, CodexReport::noWindows, false,
         automatic, false},
        {"300 s after the last start", Before::readAgo, 300, 0, CodexReport::noWindows, false,
         automatic, true},
        {"manual, fresh windows, just read", Before::readAgo, 10, 0, CodexReport::fresh, false,
         manual, true},
        {"manual while a read runs", Before::readRunning, 10, 0, CodexReport::noWindows, false,
         manual, false},
        {"Codex paused or hidden", Before::nothing, 0, 0, CodexReport::noWindows, true, manual,
         false},
        {"wall clock set back a day", Before::readAgo, 300, -86400, CodexReport::noWindows, false,
         automatic, true},
        {"wall clock set forward a day", Before::readAgo, 10, 86400, CodexReport::noWindows, false,
         automatic, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChecksHarness h;
        if (row.before != Before::nothing) {
            h.check(Trigger::manual);
            ASSERT_EQ(h.reads.size(), 1u);
            // Completing the first read leaves only the throttle in play. For `readRunning` it
            // stays open, so the final check meets a read in progress.
            if (row.before == Before::readAgo) h.reads[0](h.snapshot(10));
        }
        const size_t before = h.reads.size();
        h.clock.advance(row.ago);
        // The jump comes on top of the elapsed time. In the set-back row the wall clock ends 86100
        // s before the first read while 300 steady seconds have passed, so the read is due. In the
        // set-forward row only 10 steady seconds have passed, so it is not.
        h.clock.setNow(h.clock.now() + row.wallShift);
        h.report = row.report;
        h.codexOff = row.off;
        h.check(row.trigger);
        EXPECT_EQ(h.reads.size() - before, row.reads ? 1u : 0u);
        // The fake never completes by itself, so a read started by the final check is still
        // running here.
        EXPECT_EQ(h.checks->reading(), row.reads || row.before == Before::readRunning);
    }
}

TEST(CodexLimitChecks, AFailedReadKeepsTheLastLimitsUntilTheNextSuccess) {
    ChecksHarness h;
    h.check(Trigger::manual);
    h.reads[0](h.snapshot(20));
    ASSERT_TRUE(h.checks->limits());
    EXPECT_FALSE(h.checks->unavailable());
    EXPECT_EQ(h.evaluated.size(), 1u);

    // No time has passed since the first read, so this has to be a manual check to get past the
    // 300 s throttle.
    h.check(Trigger::manual);
    // An empty completion is how a failed read reports itself.
    h.reads[1](std::nullopt);
    EXPECT_TRUE(h.checks->unavailable());
    EXPECT_FALSE(h.checks->reading());
    EXPECT_EQ(h.checks->limits(), h.snapshot(20));
    EXPECT_EQ(h.evaluated.size(), 1u);  // nothing new to warn about

    h.check(Trigger::manual);
    h.reads[2](h.snapshot(30));
    EXPECT_FALSE(h.checks->unavailable());
    EXPECT_EQ(h.checks->limits(), h.snapshot(30));
    EXPECT_EQ(h.evaluated.size(), 2u);
}

TEST(CodexLimitChecks, PausingDuringAReadDropsItAndOpensTheThrottle) {
    ChecksHarness h;
    h.check(Trigger::manual);
    h.reads[0](h.snapshot(20));
    // Left without an answer, so stop() below finds a read in flight.
    h.check(Trigger::manual);
    ASSERT_TRUE(h.checks->reading());

    h.codexOff = true;
    h.checks->stop();
    EXPECT_EQ(h.dropped, 2);  // the finished read's token and the running one
    EXPECT_FALSE(h.checks->reading());
    EXPECT_FALSE(h.checks->limits());
    // The fake still holds this completion after its token is gone, so the checks themselves must
    // ignore it.
    h.reads[1](h.snapshot(50));  // arrives anyway: never applied
    EXPECT_FALSE(h.checks->limits());
    EXPECT_FALSE(h.checks->reading());

    h.codexOff = false;
    // One second is far below the throttle interval and the trigger is automatic, so a read can
    // start only if stop() also forgot the last start time.
    h.clock.advance(1);
    h.check(Trigger::automatic);  // no 300 s wait after a stop
    EXPECT_EQ(h.reads.size(), 3u);
}

TEST(CodexLimitChecks, QuitStopsARunningRead) {
    ChecksHarness h;
    h.check(Trigger::manual);
    ASSERT_EQ(h.reads.size(), 1u);
    // Destroys the checks while the harness keeps the completion, which must then run without
    // touching the destroyed object.
    h.checks.reset();
    EXPECT_EQ(h.dropped, 1);
    h.reads[0](h.snapshot(20));  // a completion after quit reaches nothing
}

}  // namespace
}  // namespace korvane
