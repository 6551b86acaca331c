/*
 * Builds UsageInputs by hand, passes them to buildUsageReports and checks the reports that come
 * back: which sources get one, in what order, and where their windows, context, origin and flags
 * come from. Logs, snapshot files, the Codex app server, connected plans and Claude Desktop
 * readings compete for a source, and the tests pin the winner by shifting dates around kNow. Some
 * tests fill a UsageReport directly to check its texts and priority without the builder.
 * sortWindows is checked both alone and through the reports.
 */
#include "usage/UsageReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvane {
namespace {

constexpr Date kNow = 800000000;

AgentEvent session(const std::string& source, const std::string& id, Date date) {
    AgentEvent event;
    event.source = source;
    event.session = id;
    event.date = date;
    return event;
}

// Without quotaDate the windows are dated by the session itself, so tests pass one to make the two
// dates differ.
AgentEvent withQuota(AgentEvent event, std::vector<WindowLimit> quota,
                     std::optional<Date> quotaDate = std::nullopt) {
    event.quota = std::move(quota);
    event.quotaDate = quotaDate;
    return event;
}

UsageSnapshot snapshot(const std::string& source, Date date, std::vector<WindowLimit> quota,
                       std::optional<ContextUsage> context = std::nullopt, std::string model = "") {
    return UsageSnapshot{source, date, std::move(quota), context, std::move(model)};
}

// A window of `minutes` at `used` percent that resets `in` seconds from now.
WindowLimit window(int64_t minutes, double used, double in = 3600) {
    // An in of 0 puts the reset exactly at kNow, which already counts as reset; a negative one
    // puts it in the past.
    return WindowLimit{minutes, used, kNow + in};
}

std::vector<std::string> ids(const std::vector<UsageReport>& reports) {
    std::vector<std::string> out;
    for (const UsageReport& report : reports)
        out.push_back(report.id);
    return out;
}

// Builds everything anew and picks one report. ADD_FAILURE is used because a fatal assertion
// cannot return a value; the caller then goes on with an empty report.
UsageReport reportOf(const UsageInputs& inputs, const std::string& id) {
    auto reports = buildUsageReports(inputs);
    auto found = std::find_if(reports.begin(), reports.end(),
                              [&](const UsageReport& r) { return r.id == id; });
    if (found == reports.end()) {
        ADD_FAILURE() << "no report for " << id;
        return {};
    }
    return *found;
}

UsageReport named(const std::string& id) {
    UsageReport report;
    report.id = id;
    return report;
}

UsageInputs at(Date now) {
    UsageInputs inputs;
    inputs.now = now;
    return inputs;
}

TEST(UsageReports, NothingKnownGivesTheSixBuiltInReportsInFixedOrder) {
    auto reports = buildUsageReports(at(kNow));
    EXPECT_EQ(ids(reports), (std::vector<std::string>{"Codex", "Claude Code", "MiniMax Code",
                                                      "Kimi", "DeepSeek Harness", "OpenCode"}));
    for (const UsageReport& report : reports) {
        EXPECT_TRUE(report.quota.empty()) << report.id;
        EXPECT_EQ(report.origin, UsageOrigin::log) << report.id;
        EXPECT_FALSE(report.stale) << report.id;
        EXPECT_FALSE(report.expired) << report.id;
        EXPECT_FALSE(report.updated) << report.id;
    }
}

TEST(UsageReports, PausedDisabledAndChildOnlySourcesGetNoReport) {
    UsageInputs inputs = at(kNow);
    inputs.paused = {"Kimi"};
    inputs.disabled = {"Codex", "Zed"};
    AgentEvent child = session("Helper", "c1", kNow);
    // A session with a parent does not earn its source a report, and it is the only one Helper
    // has.
    child.parent = "p1";
    // Warp comes before Aider here but after it in the result: sources outside the six follow them
    // in name order. Claude Chat gets no report in spite of its session.
    inputs.sessions = {session("Zed", "z", kNow), session("Warp", "w", kNow),
                       session("Aider", "a", kNow), child, session("Claude Chat", "x", kNow)};
    EXPECT_EQ(ids(buildUsageReports(inputs)),
              (std::vector<std::string>{"Claude Code", "MiniMax Code", "DeepSeek Harness",
                                        "OpenCode", "Aider", "Warp"}));
}

struct QuotaCase {
    const char* name;
    std::string source;
    std::vector<AgentEvent> sessions;
    std::map<std::string, UsageSnapshot> files;
    std::optional<UsageSnapshot> codex;
    SubscriptionState plans;
    std::vector<WindowLimit> quota;
    std::optional<Date> updated;
    std::string origin;
};

TEST(UsageReports, EachSourceOfWindowsWinsOnlyWhenNewer) {
    // The three differ only in used, so the surviving window tells where it came from: a is from
    // the first session, b from a second session or a file, c from the app server or a plan.
    const WindowLimit a = window(300, 10), b = window(300, 20), c = window(300, 30);
    // Connected but with no snapshot yet: the plan still displaces logs and files, leaving the
    // report with no windows and no date.
    SubscriptionState kimi;
    kimi.connections.emplace("Kimi", PlanEndpoint::kimi);
    SubscriptionState openCodeGo;
    openCodeGo.connections.emplace("OpenCode", PlanEndpoint::openCodeGo);
    // The plan's snapshot is 20 seconds older than the log entry in its row, and it wins all the
    // same; a plan does not compete on date.
    openCodeGo.snapshots.emplace("OpenCode", snapshot("OpenCode", kNow - 20, {c}));
    SubscriptionState miniMaxCN;
    miniMaxCN.connections.emplace("MiniMax Code", PlanEndpoint::miniMaxCN);
    miniMaxCN.snapshots.emplace("MiniMax Code", snapshot("MiniMax Code", kNow - 20, {c}));
    // This connection is the exception: it leaves the log windows in place.
    SubscriptionState deepSeek;
    deepSeek.connections.emplace("DeepSeek Harness", PlanEndpoint::deepSeek);

    const Date t0 = kNow - 100;
    // Dates decide by strict comparison. In the first row both quotas are dated t0 - 5, so the
    // later activity of session 2 does not help and a stays. In the second, b has no quota date
    // and counts at t0 - 1, which beats t0 - 5. An app server answer must also hold a window not
    // yet reset: kNow beats t0, but its one window resets at kNow, so the log keeps its place.
    const QuotaCase cases[] = {
        {"TieOnQuotaDateKeepsTheEarlierSession",
         "Codex",
         {withQuota(session("Codex", "1", t0), {a}, t0 - 5),
          withQuota(session("Codex", "2", t0 + 50), {b}, t0 - 5)},
         {},
         {},
         {},
         {a},
         t0 - 5,
         "Журнал"},
        {"WithoutQuotaDateTheActivityCounts",
         "Codex",
         {withQuota(session("Codex", "1", t0), {a}, t0 - 5),
          withQuota(session("Codex", "2", t0 - 1), {b})},
         {},
         {},
         {},
         {b},
         t0 - 1,
         "Журнал"},
        {"NewerClaudeCodeFileIsStatusLine",
         "Claude Code",
         {withQuota(session("Claude Code", "1", t0), {a})},
         {{"Claude Code", snapshot("Claude Code", t0 + 1, {b})}},
         {},
         {},
         {b},
         t0 + 1,
         "statusLine"},
        {"OlderFileKeepsTheLog",
         "Claude Code",
         {withQuota(session("Claude Code", "1", t0), {a})},
         {{"Claude Code", snapshot("Claude Code", t0 - 1, {b})}},
         {},
         {},
         {a},
         t0,
         "Журнал"},
        {"OtherSourcesFileIsALocalSnapshot",
         "Kimi",
         {},
         {{"Kimi", snapshot("Kimi", t0, {b})}},
         {},
         {},
         {b},
         t0,
         "Локальный снимок"},
        {"CodexAppServerNewerWithALiveWindow",
         "Codex",
         {withQuota(session("Codex", "1", t0), {a})},
         {},
         snapshot("Codex", t0 + 1, {window(300, 40, -10), c}),
         {},
         {c},
         t0 + 1,
         "Codex CLI · App Server"},
        {"CodexAppServerWithOnlyResetWindowsIsIgnored",
         "Codex",
         {withQuota(session("Codex", "1", t0), {a})},
         {},
         snapshot("Codex", kNow, {window(300, 40, 0)}),
         {},
         {a},
         t0,
         "Журнал"},
        {"CodexAppServerOnlyForCodex",
         "Claude Code",
         {},
         {},
         snapshot("Codex", kNow, {c}),
         {},
         {},
         std::nullopt,
         "Журнал"},
        {"ConnectedPlanReplacesLogsEvenWithNothing",
         "Kimi",
         {withQuota(session("Kimi", "1", t0), {a})},
         {{"Kimi", snapshot("Kimi", t0, {b})}},
         {},
         kimi,
         {},
         std::nullopt,
         "api.kimi.com"},
        {"OpenCodeGoPlan",
         "OpenCode",
         {withQuota(session("OpenCode", "1", kNow), {a})},
         {},
         {},
         openCodeGo,
         {c},
         kNow - 20,
         "OpenCode Go"},
        {"OtherPlanNamesItsHost",
         "MiniMax Code",
         {},
         {},
         {},
         miniMaxCN,
         {c},
         kNow - 20,
         "api.minimaxi.com"},
        {"DeepSeekConnectionKeepsTheLog",
         "DeepSeek Harness",
         {withQuota(session("DeepSeek Harness", "1", t0), {a})},
         {},
         {},
         deepSeek,
         {a},
         t0,
         "Журнал"},
    };
    for (const QuotaCase& row : cases) {
        UsageInputs inputs = at(kNow);
        inputs.sessions = row.sessions;
        inputs.usageSnapshots = row.files;
        inputs.codexLimits = row.codex;
        inputs.subscriptions = row.plans;
        UsageReport report = reportOf(inputs, row.source);
        EXPECT_EQ(report.quota, row.quota) << row.name;
        EXPECT_EQ(report.updated, row.updated) << row.name;
        EXPECT_EQ(report.originText(), row.origin) << row.name;
    }
}

// The Kimi endpoint shows its host name, OpenCode Go its product name, and a plan without an
// endpoint falls back to API.
TEST(UsageReports, TheOriginTextIsAFunctionOfTheOriginAndThePlan) {
    struct Case {
        UsageOrigin origin;
        std::optional<PlanEndpoint> plan;
        std::string text;
    };
    const Case cases[] = {
        {UsageOrigin::log, std::nullopt, "Журнал"},
        {UsageOrigin::statusLine, std::nullopt, "statusLine"},
        {UsageOrigin::localSnapshot, std::nullopt, "Локальный снимок"},
        {UsageOrigin::codexAppServer, std::nullopt, "Codex CLI · App Server"},
        {UsageOrigin::plan, PlanEndpoint::openCodeGo, "OpenCode Go"},
        {UsageOrigin::plan, PlanEndpoint::kimi, "api.kimi.com"},
        {UsageOrigin::plan, std::nullopt, "API"},
        {UsageOrigin::claudeDesktop, std::nullopt, "Claude Desktop"},
    };
    for (const Case& c : cases) {
        UsageReport report;
        report.origin = c.origin;
        report.plan = c.plan;
        EXPECT_EQ(report.originText(), c.text);
    }
}

TEST(UsageReports, ContextComesFromTheNewestSessionOrANewerFile) {
    UsageInputs inputs = at(kNow);
    // With no title, the session is named by the first ten characters of its id.
    AgentEvent untitled = session("Claude Code", "0123456789abcdef", kNow - 50);
    untitled.context = ContextUsage{1000, 200000};
    untitled.provider = "anthropic";
    untitled.model = "opus";
    AgentEvent titled = session("Claude Code", "zzz", kNow - 50);  // same date: later in list
    titled.context = ContextUsage{5, std::nullopt};
    titled.title = "Fix the build";
    AgentEvent older = session("Claude Code", "old", kNow - 60);
    older.context = ContextUsage{7, std::nullopt};
    // The oldest stands first, so position alone cannot win; at the shared date kNow - 50,
    // untitled beats titled by coming earlier.
    inputs.sessions = {older, untitled, titled};

    UsageReport report = reportOf(inputs, "Claude Code");
    EXPECT_EQ(report.context, untitled.context);
    EXPECT_EQ(report.contextDate, kNow - 50);
    EXPECT_EQ(report.contextSession, "0123456789");
    EXPECT_EQ(report.model, "anthropic · opus");

    // A newer file wins with its own model, even an empty one; its windows do not matter.
    inputs.usageSnapshots.emplace("Claude Code",
                                  snapshot("Claude Code", kNow - 49, {}, ContextUsage{9, 10}));
    report = reportOf(inputs, "Claude Code");
    EXPECT_EQ(report.context, (ContextUsage{9, 10}));
    EXPECT_EQ(report.contextDate, kNow - 49);
    EXPECT_EQ(report.contextSession, "Последний запрос · statusLine");
    EXPECT_EQ(report.model, "");
    // The file brought context but no windows, so the origin, which describes the windows, stays
    // at log.
    EXPECT_EQ(report.origin, UsageOrigin::log);

    AgentEvent kimi = session("Kimi", "k", kNow - 10);
    kimi.context = ContextUsage{1, std::nullopt};
    kimi.title = "Chat";
    kimi.model = "k2";
    inputs.sessions = {kimi};
    inputs.usageSnapshots = {{"Kimi", snapshot("Kimi", kNow - 5, {}, ContextUsage{2, 3}, "m")}};
    report = reportOf(inputs, "Kimi");
    EXPECT_EQ(report.contextSession, "Последний запрос");
    EXPECT_EQ(report.model, "m");
    // At an equal date the session keeps its place, and its title and model come with it. Without
    // a provider the model stands alone, with no separator.
    inputs.usageSnapshots = {{"Kimi", snapshot("Kimi", kNow - 10, {}, ContextUsage{2, 3}, "m")}};
    report = reportOf(inputs, "Kimi");
    EXPECT_EQ(report.contextSession, "Chat");
    EXPECT_EQ(report.model, "k2");
}

TEST(UsageReports, OnlyWindowsInsideTheirBoundsCount) {
    // Both ends of 0 to 100 percent count, and a length of 0 minutes is allowed.
    const WindowLimit counted[] = {window(300, 100), window(300, 0), window(0, 50)};
    // Each breaks one bound: over 100, negative length, below 0, reset not after now. Such windows
    // are left out, not clamped, so 100.5 does not turn into 100.
    const WindowLimit dropped[] = {window(300, 100.5), window(-1, 10), window(300, -0.1),
                                   window(300, 10, 0)};
    UsageInputs inputs = at(kNow);
    std::vector<WindowLimit> all(std::begin(counted), std::end(counted));
    all.insert(all.end(), std::begin(dropped), std::end(dropped));
    inputs.sessions = {withQuota(session("Codex", "1", kNow), all)};
    UsageReport report = reportOf(inputs, "Codex");
    ASSERT_EQ(report.quota.size(), std::size(counted));
    for (const WindowLimit& w : counted)
        EXPECT_NE(std::find(report.quota.begin(), report.quota.end(), w), report.quota.end());
}

// The threshold is the percentage left at which a window is flagged, so 20 flags from 80 used and
// 10 from 90. Flagged windows go before the rest, which is why 80 resetting in 900 seconds leads
// 79.9 resetting in 10. Of two windows both at 90, the one that is shorter and resets sooner goes
// first.
TEST(UsageReports, WindowOrderPutsTheFullestFlaggedWindowFirst) {
    struct Case {
        int threshold;
        std::vector<WindowLimit> in, out;
    };
    const Case cases[] = {
        {20, {window(300, 85), window(300, 95)}, {window(300, 95), window(300, 85)}},
        {20,
         {window(300, 10, 900), window(300, 50, 600)},
         {window(300, 50, 600), window(300, 10, 900)}},
        {20,
         {window(300, 79.9, 10), window(300, 80, 900)},
         {window(300, 80, 900), window(300, 79.9, 10)}},
        {20,
         {window(10080, 90, 900), window(300, 90, 600)},
         {window(300, 90, 600), window(10080, 90, 900)}},
        {10,
         {window(300, 85, 900), window(300, 89, 600)},
         {window(300, 89, 600), window(300, 85, 900)}},
    };
    for (const Case& c : cases) {
        std::vector<WindowLimit> windows = c.in;
        sortWindows(windows, c.threshold);
        EXPECT_EQ(windows, c.out) << c.threshold << " " << c.in.front().used;
    }

    // Warnings off: the reports still order their windows at 20.
    UsageInputs inputs = at(kNow);
    // Taken literally, 0 would flag only from 100 used. At 20 the line is 80, so 81 goes first
    // although 79 resets much sooner.
    inputs.threshold = 0;
    inputs.sessions = {
        withQuota(session("Codex", "1", kNow), {window(300, 79, 10), window(300, 81, 900)})};
    EXPECT_EQ(reportOf(inputs, "Codex").quota.front().used, 81);
}

TEST(UsageReports, ClaudeDesktopFillsInWhenNoWindowCounts) {
    // The sample is ten minutes old. The first log window reset ten seconds before it, at kNow -
    // 610, so it has ended by now and cannot override a reading taken later.
    const Date historyDate = kNow - 600;
    UsageInputs inputs = at(kNow);
    inputs.sessions = {withQuota(session("Claude Code", "1", kNow - 7200),
                                 {WindowLimit{300, 40, historyDate - 10}}, kNow - 7200)};

    UsageReport report = reportOf(inputs, "Claude Code");
    // The only window has passed, so none is left to show. That makes the report expired, while
    // stale needs windows and stays false even at two hours of age.
    EXPECT_TRUE(report.quota.empty());
    EXPECT_TRUE(report.expired);
    EXPECT_FALSE(report.stale);
    EXPECT_EQ(report.priority(20, false), 2);

    inputs.claudeDesktop = ClaudeHistory{historyDate, {{300, 12}, {10080, 50}}};
    report = reportOf(inputs, "Claude Code");
    EXPECT_EQ(report.desktop, inputs.claudeDesktop->periods);
    EXPECT_EQ(report.origin, UsageOrigin::claudeDesktop);
    EXPECT_EQ(report.updated, historyDate);
    // Readings replace the ended period as the thing to show, so expired is cleared and the
    // priority moves from 2 to 3.
    EXPECT_FALSE(report.expired);
    EXPECT_FALSE(report.stale);
    EXPECT_EQ(report.priority(20, false), 3);

    // A log window of the same length that reset after the sample supersedes that reading.
    inputs.sessions = {withQuota(session("Claude Code", "1", kNow - 10),
                                 {WindowLimit{300, 40, kNow - 100}}, kNow - 10)};
    report = reportOf(inputs, "Claude Code");
    EXPECT_EQ(report.desktop, (std::vector<ClaudeHistory::Reading>{{10080, 50}}));

    // Other sources never take Claude Desktop's readings.
    EXPECT_TRUE(reportOf(inputs, "Codex").desktop.empty());
}

// Stale needs windows to show plus one reason: an age of 900 seconds or more, an issue, or a
// failed log read. Expired follows an expired issue even with no windows. The rows with 899 and
// 900 mark the edge.
TEST(UsageReports, StaleAndExpiredFollowAgeIssuesAndReadFailures) {
    struct Case {
        const char* name;
        double age;
        std::optional<SubscriptionIssue> issue;
        bool readFailure;
        bool withWindow;
        bool stale, expired;
    };
    const Case cases[] = {
        {"Fresh", 899, {}, false, true, false, false},
        {"OldAt900", 900, {}, false, true, true, false},
        {"ReadFailureAtAnyAge", 1, {}, true, true, true, false},
        {"IssueMakesStale", 1, SubscriptionIssue::timeout, false, true, true, false},
        {"ExpiredIssue", 1, SubscriptionIssue::expired, false, true, true, true},
        {"NoWindowsNeverStale", 5000, SubscriptionIssue::timeout, true, false, false, false},
        {"NoWindowsExpiredIssue", 1, SubscriptionIssue::expired, false, false, false, true},
    };
    for (const Case& c : cases) {
        UsageInputs inputs = at(kNow);
        // Age is set through the quota date. The session itself is dated kNow, so the row at 900
        // shows that recent activity does not refresh old windows.
        if (c.withWindow)
            inputs.sessions = {
                withQuota(session("Kimi", "1", kNow), {window(300, 10)}, kNow - c.age)};
        if (c.issue) inputs.subscriptions.errors.emplace("Kimi", *c.issue);
        if (c.readFailure) inputs.sourceIssues.emplace("Kimi", SourceIssue{});
        UsageReport report = reportOf(inputs, "Kimi");
        EXPECT_EQ(report.stale, c.stale) << c.name;
        EXPECT_EQ(report.expired, c.expired) << c.name;
        EXPECT_EQ(report.issue, c.issue) << c.name;
    }

    // A read failure only casts doubt on windows that came from the logs.
    UsageInputs inputs = at(kNow);
    inputs.sourceIssues.emplace("Kimi", SourceIssue{});
    inputs.usageSnapshots.emplace("Kimi", snapshot("Kimi", kNow - 1, {window(300, 10)}));
    EXPECT_FALSE(reportOf(inputs, "Kimi").stale);
}

TEST(UsageReports, DeepSeekHarnessNeverCarriesAnIssue) {
    UsageInputs inputs = at(kNow);
    inputs.subscriptions.connections.emplace("DeepSeek Harness", PlanEndpoint::deepSeek);
    inputs.subscriptions.errors.emplace("DeepSeek Harness", SubscriptionIssue::rejected);
    EXPECT_FALSE(reportOf(inputs, "DeepSeek Harness").issue);
}

TEST(UsageReports, ProviderRowsSeeOnlyTheListedReports) {
    UsageInputs inputs = at(kNow);
    AgentEvent event = session("OpenCode", "o", kNow);
    event.provider = "kimi-for-coding";
    inputs.sessions = {event};
    ASSERT_EQ(reportOf(inputs, "OpenCode").providers.size(), 1u);
    EXPECT_EQ(reportOf(inputs, "OpenCode").providers.front().detail, "Подключить в «Kimi»");
    // Pausing Kimi removes its report, and with it the row that would point there.
    inputs.paused = {"Kimi"};
    EXPECT_TRUE(reportOf(inputs, "OpenCode").providers.empty());
}

// Rank 0 is a flagged window that is not stale, 1 a pinned report, 2 an expired one or one with an
// issue, 3 one with windows or readings, 4 an empty one. The first match counts, so pinning a
// flagged report leaves it at 0.
TEST(UsageReports, PriorityRanksFlaggedPinnedTroubledAndFilled) {
    struct Case {
        const char* name;
        UsageReport report;
        bool pinned;
        int rank;
    };
    UsageReport flagged = named("A");
    // Exactly 80 used leaves 20, which is enough to be flagged at a threshold of 20; the 79.9 used
    // further on is not.
    flagged.quota = {window(300, 80)};
    UsageReport staleFlagged = flagged;
    staleFlagged.stale = true;
    UsageReport expired = named("A");
    expired.expired = true;
    UsageReport withIssue = named("A");
    withIssue.issue = SubscriptionIssue::offline;
    UsageReport filled = named("A");
    filled.quota = {window(300, 79.9)};
    UsageReport readings = named("A");
    readings.desktop = {{300, 10}};
    const Case cases[] = {
        {"Flagged", flagged, false, 0},
        {"FlaggedPinned", flagged, true, 0},
        {"StaleFlagged", staleFlagged, false, 3},
        {"Pinned", filled, true, 1},
        {"Expired", expired, false, 2},
        {"Issue", withIssue, false, 2},
        {"Filled", filled, false, 3},
        {"Readings", readings, false, 3},
        {"Empty", UsageReport{}, false, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.report.priority(20, c.pinned), c.rank) << c.name;
}

TEST(UsageReports, PinnedReportsComeFirstWithinTheirRank) {
    UsageInputs inputs = at(kNow);
    inputs.threshold = 20;
    // Rank is compared before pinning, so Kimi stays behind Codex although it is pinned. Pinning
    // decides between OpenCode and Codex, both at 0, against the fixed order.
    inputs.pinned = {"OpenCode", "Kimi"};
    inputs.sessions = {
        withQuota(session("Codex", "c", kNow), {window(300, 90)}),
        withQuota(session("OpenCode", "o", kNow), {window(300, 90)}),
        withQuota(session("Claude Code", "l", kNow), {window(300, 10)}),
    };
    inputs.subscriptions.errors.emplace("MiniMax Code", SubscriptionIssue::offline);
    // OpenCode pinned at 0, Codex at 0, Kimi pinned at 1, MiniMax issue at 2, Claude Code with
    // windows at 3, the rest at 4.
    EXPECT_EQ(ids(buildUsageReports(inputs)),
              (std::vector<std::string>{"OpenCode", "Codex", "Kimi", "MiniMax Code", "Claude Code",
                                        "DeepSeek Harness"}));
}

// The order of rules is issue, readings, expired, stale, then the first window, and last a hint
// for the source. The sample reports also set what lower rules look at, so a wrong order shows up
// as a wrong text.
TEST(UsageReportStatus, FirstApplicableRuleGivesTheLine) {
    struct Case {
        const char* name;
        UsageReport report;
        std::string status;
    };
    UsageReport offline = named("Kimi");
    offline.quota = {window(300, 10)};
    offline.stale = offline.expired = true;
    offline.issue = SubscriptionIssue::offline;
    offline.desktop = {{300, 1}};
    UsageReport desktop = named("Claude Code");
    desktop.expired = true;
    // Readings hold the percentage used and the line shows what is left: 12 gives 88, and 99.8
    // leaves 0.2, which is shown as less than one percent and not as 0.
    desktop.desktop = {{300, 12}, {10080, 99.8}};
    UsageReport expired = named("Codex");
    expired.quota = {window(300, 10)};
    expired.stale = expired.expired = true;
    UsageReport stale = named("Codex");
    stale.quota = {window(300, 100)};
    stale.stale = true;
    UsageReport full = named("Codex");
    // Only the first window speaks; the second, with 90 left, does not soften the message.
    full.quota = {window(300, 100), window(10080, 10)};
    UsageReport partly = named("Codex");
    partly.quota = {window(300, 35)};
    const Case cases[] = {
        {"IssueWins", offline, "Нет соединения с сетью."},
        {"DesktopReadings", desktop, "5 часов · 88%  /  Неделя · <1%"},
        {"Expired", expired, "Период закончился. Ждём новые данные."},
        {"Stale", stale, "Данные устарели"},
        {"Exhausted", full, "5 часов · лимит исчерпан"},
        {"Left", partly, "5 часов · осталось 65%"},
        {"HintClaudeCode", named("Claude Code"), "Ждём лимиты от statusLine или Claude Desktop."},
        {"HintCodex", named("Codex"), "Квота недоступна. Проверьте вход в Codex CLI."},
        {"HintMiniMax", named("MiniMax Code"), "Нужен ключ MiniMax Coding Plan."},
        {"HintKimi", named("Kimi"), "Нужен ключ Kimi Code."},
        {"HintHarness", named("DeepSeek Harness"),
         "Harness не передал квоту. Доступен баланс API по ключу."},
        {"HintOpenCode", named("OpenCode"),
         "Лимит зависит от провайдера. Для Go нужен ключ OpenCode."},
        {"HintOutsideAgent", named("Aider"), "Квота не передана."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.report.status(), c.status) << c.name;
}

}  // namespace
}  // namespace korvane
