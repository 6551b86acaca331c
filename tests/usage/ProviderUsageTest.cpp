/*
 * Checks how the providers seen in a report's sessions become extra usage rows that point to the
 * report holding the matching plan. A table of cases feeds session events, the visible reports and
 * a subscription state into the row builder and compares the full list, including order and the
 * Russian texts shown. Small builders produce the events and states, with ages written as offsets
 * from one fixed time. A second test asks the plan table directly, without the clean-up of ids
 * that the row builder does first.
 */
#include "usage/ProviderUsage.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace korvane {

// Lets GoogleTest print rows readably when a comparison fails. It stands outside the unnamed
// namespace because the lookup by argument type searches korvane itself and does not follow into
// the unnamed one. A missing target prints as a dash.
void PrintTo(const ProviderUsage& row, std::ostream* os) {
    *os << "{" << row.id << ", " << row.label << ", " << row.detail << ", "
        << row.target.value_or("-") << "}";
}

namespace {

constexpr Date kNow = 800000000;

// Makes one event per provider, with sessions s0, s1 and so on, so repeated providers still come
// from different sessions. An empty list gives no events.
std::vector<AgentEvent> sessionsWith(const std::string& source,
                                     const std::vector<std::string>& providers) {
    std::vector<AgentEvent> out;
    for (size_t i = 0; i < providers.size(); ++i) {
        AgentEvent event;
        event.source = source;
        event.session = std::string("s").append(std::to_string(i));
        event.provider = providers[i];
        out.push_back(event);
    }
    return out;
}

// The reports a row may link to. A provider whose report is not in the visible set gets no row.
const std::set<std::string> kAllReports = {"Codex", "Claude Code", "MiniMax Code",
                                           "Kimi",  "OpenCode",    "DeepSeek Harness"};

UsageSnapshot planSnapshot(const std::string& source, Date date, std::vector<WindowLimit> windows) {
    return UsageSnapshot{source, date, std::move(windows), std::nullopt, ""};
}

// Holds used percentages, while rows show what is left: 42 used becomes 58%, and 10 used becomes
// 90%. Both resets lie after kNow, so the windows are still open.
const std::vector<WindowLimit> kKimiWindows = {{300, 42, kNow + 3600}, {10080, 10, kNow + 86400}};

// Files the endpoint and the snapshot under the same source name. The endpoint decides which
// provider ids the connection covers, and the date decides whether the windows are fresh enough to
// show.
SubscriptionState connected(const std::string& source, PlanEndpoint endpoint, Date date,
                            std::vector<WindowLimit> windows) {
    SubscriptionState state;
    state.connections.emplace(source, endpoint);
    state.snapshots.emplace(source, planSnapshot(source, date, std::move(windows)));
    return state;
}

// The balance has a field of its own, so this state needs neither a connection nor a snapshot. A
// fresh one is shown with its amounts joined, as in "110.00 USD · 5 CNY".
SubscriptionState withBalance(Date date) {
    SubscriptionState state;
    state.balance = DeepSeekBalance{date, true, {"110.00 USD", "5 CNY"}};
    return state;
}

struct RowCase {
    const char* name;
    std::string source;
    std::vector<std::string> providers;
    std::set<std::string> visible;
    SubscriptionState monitor;
    std::vector<ProviderUsage> rows;
};

// Plan windows and balances go out of date at 900 seconds: an age of 899 still shows the windows,
// while 900 asks for a refresh or reports the balance as outdated. A connection counts only for
// ids of its own plan, so a MiniMax CN connection leaves the other MiniMax id with the connect
// hint.
TEST(ProviderUsage, RowsFollowTheProviderTableAndThePlanState) {
    // Shared by ids the table does not know. As there is one row per label, zeta-cloud and
    // alpha-cloud collapse into a single row under the id that sorts first.
    const std::string unknown = "Другой провайдер";
    const std::string noQuota = "Квота не передана";
    // The snapshot is only 10 seconds old and its windows are open, so the error text can appear
    // only because an issue takes precedence.
    SubscriptionState kimiOffline = connected("Kimi", PlanEndpoint::kimi, kNow - 10, kKimiWindows);
    kimiOffline.errors.emplace("Kimi", SubscriptionIssue::offline);
    // At 300 seconds the balance would still be shown as fresh, which again leaves the issue as
    // the sole reason for a different text.
    SubscriptionState deepSeekRejected = withBalance(kNow - 300);
    deepSeekRejected.errors.emplace("DeepSeek Harness", SubscriptionIssue::rejected);
    std::set<std::string> withoutKimi = kAllReports;
    withoutKimi.erase("Kimi");

    const RowCase cases[] = {
        {"OtherReportsHaveNoRows", "Codex", {"anthropic", "kimi-code"}, kAllReports, {}, {}},
        {"OwnPlanGivesNoRow", "OpenCode", {"OpenCode-GO", "opencode-go", ""}, kAllReports, {}, {}},
        {"ProvidersWithoutPlanSortedAndLowerCased",
         "OpenCode",
         {"openai", "ANTHROPIC", "anthropic"},
         kAllReports,
         {},
         {{"anthropic", "Anthropic", noQuota, std::nullopt},
          {"openai", "OpenAI", noQuota, std::nullopt}}},
        {"UnknownIdsShareOneRowWithTheFirstId",
         "DeepSeek Harness",
         {"zeta-cloud", "alpha-cloud"},
         kAllReports,
         {},
         {{"alpha-cloud", unknown, noQuota, std::nullopt}}},
        {"OneRowPerLabelAndConnectHint",
         "OpenCode",
         {"kimi-for-coding", "kimi-code"},
         kAllReports,
         {},
         {{"kimi-code", "Kimi Code", "Подключить в «Kimi»", "Kimi"}}},
        {"TargetWithoutReportGivesNoRow", "OpenCode", {"kimi-for-coding"}, withoutKimi, {}, {}},
        {"KimiEitherEndpointShowsWindows",
         "OpenCode",
         {"kimi-code"},
         kAllReports,
         connected("Kimi", PlanEndpoint::kimiInternational, kNow - 899, kKimiWindows),
         {{"kimi-code", "Kimi Code", "5 часов · 58%   Неделя · 90%", "Kimi"}}},
        {"IssueWinsOverWindows",
         "OpenCode",
         {"kimi-code"},
         kAllReports,
         kimiOffline,
         {{"kimi-code", "Kimi Code", "Нет соединения с сетью.", "Kimi"}}},
        {"SnapshotAt900SecondsAsksForRefresh",
         "OpenCode",
         {"kimi-code"},
         kAllReports,
         connected("Kimi", PlanEndpoint::kimi, kNow - 900, kKimiWindows),
         {{"kimi-code", "Kimi Code", "Обновить", "Kimi"}}},
        {"SnapshotWithOnlyResetWindowsAsksForRefresh",
         "OpenCode",
         {"kimi-code"},
         kAllReports,
         connected("Kimi", PlanEndpoint::kimi, kNow - 10, {{300, 42, kNow}}),
         {{"kimi-code", "Kimi Code", "Обновить", "Kimi"}}},
        {"MiniMaxRegionsAreSeparatePlans",
         "DeepSeek Harness",
         {"minimax-coding-plan", "minimax-cn-coding-plan"},
         kAllReports,
         connected("MiniMax Code", PlanEndpoint::miniMaxCN, kNow - 10, {{300, 35, kNow + 60}}),
         {{"minimax-cn-coding-plan", "MiniMax Coding Plan CN", "5 часов · 65%", "MiniMax Code"},
          {"minimax-coding-plan", "MiniMax Coding Plan", "Подключить в «MiniMax Code»",
           "MiniMax Code"}}},
        {"FreshBalanceShowsAmounts",
         "OpenCode",
         {"deepseek"},
         kAllReports,
         withBalance(kNow - 300),
         {{"deepseek", "DeepSeek API", "110.00 USD · 5 CNY", "DeepSeek Harness"}}},
        {"BalanceAt900SecondsIsOutdated",
         "OpenCode",
         {"deepseek"},
         kAllReports,
         withBalance(kNow - 900),
         {{"deepseek", "DeepSeek API", "Устарело", "DeepSeek Harness"}}},
        {"BalanceIssueWins",
         "OpenCode",
         {"deepseek"},
         kAllReports,
         deepSeekRejected,
         {{"deepseek", "DeepSeek API", "Ключ не принят. Проверьте сервер и права ключа.",
           "DeepSeek Harness"}}},
        {"OwnBalanceGivesNoRow",
         "DeepSeek Harness",
         {"deepseek"},
         kAllReports,
         withBalance(kNow),
         {}},
    };
    for (const RowCase& c : cases) {
        // The source is passed twice, as the report being shown and as the origin of its events.
        // The builder leaves out a report's own plan, which is why deepseek gives no row inside
        // DeepSeek Harness.
        auto rows = ProviderUsage::rows(c.source, sessionsWith(c.source, c.providers), c.visible,
                                        c.monitor, kNow);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(ProviderUsage, PlanTableMatchesWholeIdsOnly) {
    // A second spelling of the id, with cn at the end, leads to the same label as
    // minimax-cn-coding-plan in the rows above.
    EXPECT_EQ(ProviderUsage::plan("minimax-coding-plan-cn").label, "MiniMax Coding Plan CN");
    EXPECT_EQ(ProviderUsage::plan("minimax-coding-plan-cn").endpoint,
              PlanEndpoint(PlanEndpoint::miniMaxCN));
    EXPECT_EQ(ProviderUsage::plan("deepseek-account").label, "DeepSeek · аккаунт");
    // A known label without an endpoint: the provider can be named, but no plan connection belongs
    // to it.
    EXPECT_FALSE(ProviderUsage::plan("deepseek-account").endpoint);
    // A known id with a suffix is unknown, so the table must not be searched by prefix.
    EXPECT_EQ(ProviderUsage::plan("opencode-go-beta").label, "Другой провайдер");
    // The table is case-sensitive. Mixed case works in the rows, as with ANTHROPIC, because ids
    // are lowered before they are looked up.
    EXPECT_EQ(ProviderUsage::plan("OpenAI").label, "Другой провайдер");
}

}  // namespace
}  // namespace korvane
