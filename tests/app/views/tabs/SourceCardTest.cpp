/*
 * Checks the texts and colours a source card derives from the panel model: the reading line, the
 * plan line and the approvals line. The functions under test are static and take the model, the
 * card's input and, where it matters, the current time, so no card widget is built. A table case
 * gets a new harness, arranges the model through its public calls and compares both the text and
 * its colour. Because the lines take the first condition that matches, several cases set up two
 * conditions at once to fix which one wins. Replies and receipts are held back by the fakes until
 * a test releases them.
 */
#include "app/views/tabs/SourceCard.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/views/common/Palette.h"
#include "app/views/tabs/TabHarness.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::kTabNow;
using testing::TabHarness;

// Locale and zone are fixed and passed in, so the expected dates do not depend on the machine
// running the tests.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);
const QTimeZone kUtc = QTimeZone::utc();

// Leaving out the report is a state of its own: the plan line then reads "Нет данных", which
// differs from a report that has nothing in it.
SourceCardInput input(const std::string& name, int count, std::optional<UsageReport> report = {}) {
    return {name, count, std::move(report)};
}

UsageReport report(const std::string& id) {
    UsageReport r;
    r.id = id;
    return r;
}

// The order runs from paused through a source issue, loading and hidden to the count. A pause or
// an issue turns the line orange; the rest stay white. An issue also wins while the first read is
// still running, so a failing source does not appear to be loading.
TEST(SourceCard, ReadingLineTakesTheFirstMatch) {
    struct Case {
        const char* what;
        std::function<void(PanelModel&)> arrange;
        bool firstReadDone;
        int count;
        QString reading;
        QColor colour;
    };
    const QColor white(Qt::white), orange = palette::systemOrange();
    // Builds an arranging step for the table. The inner lambda copies the reason and the last
    // success, since it runs long after this call has returned.
    auto issue = [](MonitorFailure reason, std::optional<Date> lastSuccess) {
        return [=](PanelModel& m) {
            m.setSourceIssues({{"Codex", SourceIssue{reason, lastSuccess, kTabNow + 2, 2}}});
        };
    };
    const Case cases[] = {
        {"paused wins over an issue",
         [&](PanelModel& m) {
             // Both conditions are set, and the issue comes last, so a line that followed the most
             // recent change would fail here.
             m.setPaused(SubscriptionMonitor::Paused::yes, "Codex");
             issue(MonitorFailure::busy, {})(m);
         },
         true, 2, "На паузе", orange},
        {"busy", issue(MonitorFailure::busy, {}), true, 2, "База занята", orange},
        {"unsupported", issue(MonitorFailure::unsupported, {}), true, 2, "Неизвестный формат",
         orange},
        {"unavailable", issue(MonitorFailure::unavailable, {}), true, 2, "Источник недоступен",
         orange},
        {"missing", issue(MonitorFailure::missing, {}), true, 2, "Источник недоступен", orange},
        {"issue with a last success today",
         issue(MonitorFailure::busy, kTabNow - 3 * 3600 - 25 * 60), true, 2,
         "База занята · данные на 08:35", orange},
        {"issue while still loading", issue(MonitorFailure::missing, {}), false, 2,
         "Источник недоступен", orange},
        {"loading", {}, false, 2, "Читаем…", white},
        {"hidden shows its count", [](PanelModel& m) { m.setDisabled({"Codex"}); }, true, 2,
         "Скрыты · 2", white},
        {"hidden with none", [](PanelModel& m) { m.setDisabled({"Codex"}); }, true, 0, "Скрыты · 0",
         white},
        {"none", {}, true, 0, "Не найдены", white},
        {"some", {}, true, 3, "На этом компьютере · 3", white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TabHarness h;
        // An update with no sessions still counts as a finished first read. Without it the model
        // is loading, and the line says so instead of giving a count.
        if (c.firstReadDone) h.model.update({});
        // Cases that need no arranging leave the function empty, and calling an empty
        // std::function throws.
        if (c.arrange) c.arrange(h.model);
        EXPECT_EQ(SourceCard::reading(h.model, input("Codex", c.count), kTabNow, kRussian, kUtc),
                  c.reading);
        EXPECT_EQ(SourceCard::readingColour(h.model, "Codex"), c.colour);
    }
}

// The day is compared in the zone passed in, not in UTC, and not by how much time has gone by: 12
// hours back is still today, while one second more is yesterday and brings the date with it.
TEST(SourceCard, DataTimeShowsTheDateOnlyForAnotherDay) {
    struct Case {
        const char* what;
        Date time;
        QTimeZone zone;
        QLocale locale;
        QString shown;
    };
    // kTabNow is 12:00 UTC, 15:00 at UTC+3.
    const QTimeZone moscow(3 * 3600);
    // Minutes are cut, not rounded: 5 min 7 s before 12:00 is 11:54:53 and shows as 11:54. In the
    // zone at UTC+3, 13.5 hours back is 22:30 UTC, which is 01:30 of the current day there.
    const Case cases[] = {
        {"same day", kTabNow - 5 * 60, kUtc, kRussian, "11:55"},
        {"midnight of the same day", kTabNow - 12 * 3600, kUtc, kRussian, "00:00"},
        {"a second before it", kTabNow - 12 * 3600 - 1, kUtc, kRussian, "01.03.2026 23:59"},
        {"days ago", kTabNow - 40 * 86400, kUtc, kRussian, "21.01.2026 12:00"},
        // 22:30 UTC the day before is 01:30 today in Moscow, and the reverse at the day's end.
        {"today in the zone, not in UTC", kTabNow - 13.5 * 3600, moscow, kRussian, "01:30"},
        {"yesterday in the zone", kTabNow - 15.5 * 3600, moscow, kRussian, "01.03.2026 23:30"},
        // A locale whose short form carries seconds still shows hours and minutes.
        {"C locale", kTabNow - 5 * 60 - 7, kUtc, QLocale::c(), "11:54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SourceCard::dataTime(c.time, kTabNow, c.locale, c.zone), c.shown);
    }
    // The same rule seen through the reading line: a last success two days back adds its date
    // after the failure text.
    TabHarness h;
    h.model.update({});
    h.model.setSourceIssues(
        {{"Kimi", SourceIssue{MonitorFailure::busy, kTabNow - 2 * 86400, kTabNow, 2}}});
    EXPECT_EQ(SourceCard::reading(h.model, input("Kimi", 1), kTabNow, kRussian, kUtc),
              "База занята · данные на 28.02.2026 12:00");
}

// The DeepSeek connection's reply: the balance read at the harness's now.
void connectDeepSeek(TabHarness& h, const std::string& reply, long status = 200) {
    // The order matters. connect() only queues the request, the first turn hands it to the
    // transport, and the second turn lets the monitor take in the reply.
    h.monitor->connect(PlanEndpoint::deepSeek, "sk-test-key", SubscriptionMonitor::Remember::no);
    h.turn();
    // A fatal assertion in a helper leaves only the helper, not the calling test, so a caller that
    // depends on the balance has to check for it too.
    ASSERT_EQ(h.transport->pending(), 1u);
    ASSERT_TRUE(h.transport->reply(status, reply));
    h.turn();
}

// Two currencies with amounts as text. The plan line lists them in this order and with the digits
// as received: "12.50 USD · 90.00 CNY".
const char* kBalanceReply =
    R"({"is_available": true, "balance_infos": [{"currency": "USD", "total_balance": "12.50"},)"
    R"( {"currency": "CNY", "total_balance": "90.00"}]})";

// Unlike the reading line, a pause leaves the plan line white; orange is kept for stale data and a
// refused DeepSeek key. Where the expected text comes from status(), the case checks that this
// source was chosen, and not the wording itself.
TEST(SourceCard, PlanLineTakesTheFirstMatch) {
    UsageReport withIssue = report("Kimi");
    withIssue.issue = SubscriptionIssue::rejected;
    // Stale and yet with a window, so both the stale case and the windows case could apply. The
    // stale one must win and colour the line.
    UsageReport stale = report("MiniMax Code");
    stale.stale = true;
    stale.quota = {WindowLimit{}};
    UsageReport withQuota = report("MiniMax Code");
    withQuota.quota = {WindowLimit{}};
    withQuota.origin = UsageOrigin::localSnapshot;
    UsageReport desktop = report("Claude Code");
    desktop.desktop = {ClaudeHistory::Reading{}};
    // A copy that differs only in being stale, which is enough to swap the readings for the
    // outdated-snapshot text and turn the line orange.
    UsageReport staleDesktop = desktop;
    staleDesktop.stale = true;
    UsageReport provider = report("OpenCode");
    // The last element of an entry is its target. The first entry has none and must be skipped, so
    // the line is built from the second: "OpenCode Go · нужен ключ".
    provider.providers = {{"other", "Другой провайдер", "без лимита", std::nullopt},
                          {"opencode-go", "OpenCode Go", "нужен ключ", "OpenCode"}};
    // Without a single target among the providers, the line falls through to the report's own
    // status.
    UsageReport noTarget = report("OpenCode");
    noTarget.providers = {{"other", "Другой провайдер", "без лимита", std::nullopt}};

    struct Case {
        const char* what;
        std::function<void(TabHarness&)> arrange;
        SourceCardInput card;
        std::string plan;
        bool orange;
    };
    const Case cases[] = {
        {"paused",
         [](TabHarness& h) { h.model.setPaused(SubscriptionMonitor::Paused::yes, "Kimi"); },
         input("Kimi", 1, report("Kimi")), "На паузе", false},
        {"hidden", [](TabHarness& h) { h.model.setDisabled({"Kimi"}); },
         input("Kimi", 1, report("Kimi")), "Скрыта", false},
        {"Claude Chat points at the limits tab",
         {},
         input("Claude Chat", 4),
         "См. «Лимиты» → Claude Code",
         false},
        {"hidden Claude Chat", [](TabHarness& h) { h.model.setDisabled({"Claude Chat"}); },
         input("Claude Chat", 4), "Скрыта", false},
        {"a plan fetch in flight",
         [](TabHarness& h) {
             // The request is never answered, so the fetch is still running when the line is read.
             h.monitor->connect(PlanEndpoint::kimi, "sk-kimi", SubscriptionMonitor::Remember::no);
             h.turn();
         },
         input("Kimi", 1, report("Kimi")), "Обновление…", false},
        {"no report", {}, input("my-agent", 1), "Нет данных", false},
        {"DeepSeek key refused",
         [](TabHarness& h) {
             // A blank key is refused without any reply from the transport. The turn lets the
             // monitor record the refusal that the line then shows.
             h.monitor->connect(PlanEndpoint::deepSeek, "  ", SubscriptionMonitor::Remember::no);
             h.turn();
         },
         input("DeepSeek Harness", 0, report("DeepSeek Harness")), "Проверьте API-ключ.", true},
        {"DeepSeek balance", [](TabHarness& h) { connectDeepSeek(h, kBalanceReply); },
         input("DeepSeek Harness", 0, report("DeepSeek Harness")),
         "Баланс API · 12.50 USD · 90.00 CNY", false},
        {"Claude Desktop readings",
         {},
         input("Claude Code", 1, desktop),
         "Claude Desktop · " + desktop.status(),
         false},
        {"stale Claude Desktop snapshot",
         {},
         input("Claude Code", 1, staleDesktop),
         "Claude Desktop · снимок устарел",
         true},
        {"a report issue", {}, input("Kimi", 1, withIssue), withIssue.status(), false},
        {"a stale report", {}, input("MiniMax Code", 1, stale), stale.status(), true},
        {"windows",
         {},
         input("MiniMax Code", 1, withQuota),
         "Локальный снимок · " + withQuota.status(),
         false},
        {"Claude Code waits for its status line",
         [](TabHarness& h) {
             // Only the last flag is set. It separates waiting for the status line's first data
             // from the next case, where the same report reads as not configured.
             h.model.setDiagnostics(AgentDiagnostics{{}, {}, true});
         },
         input("Claude Code", 1, report("Claude Code")), "Ждём statusLine или Claude Desktop",
         false},
        {"Claude Code without a status line",
         {},
         input("Claude Code", 1, report("Claude Code")),
         "Нет снимка Desktop · statusLine не настроен",
         false},
        {"the first provider with a target",
         {},
         input("OpenCode", 1, provider),
         "OpenCode Go · нужен ключ",
         false},
        {"otherwise the status", {}, input("OpenCode", 1, noTarget), noTarget.status(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TabHarness h;
        h.model.update({});
        if (c.arrange) c.arrange(h);
        EXPECT_EQ(SourceCard::plan(h.model, c.card, kTabNow), c.plan);
        EXPECT_EQ(SourceCard::planColour(h.model, c.card),
                  c.orange ? palette::systemOrange() : QColor(Qt::white));
    }
}

// The limit is inclusive: 899 seconds after the reading the balance is still shown, and at 900 it
// is replaced by the outdated text. Nothing is fetched in between; only the time passed to plan()
// changes.
TEST(SourceCard, DeepSeekBalanceIsOutdatedFrom900Seconds) {
    TabHarness h;
    connectDeepSeek(h, kBalanceReply);
    const SourceCardInput card = input("DeepSeek Harness", 0, report("DeepSeek Harness"));
    ASSERT_TRUE(h.monitor->balance());
    // Age is counted from the date stored with the balance, so the test takes that date instead of
    // assuming it equals the harness's start time.
    const Date read = h.monitor->balance()->date;
    EXPECT_EQ(SourceCard::plan(h.model, card, read + 899), "Баланс API · 12.50 USD · 90.00 CNY");
    EXPECT_EQ(SourceCard::plan(h.model, card, read + 900), "Баланс API · устарел");
}

TEST(SourceCard, CodexReadingItsLimitsIsRefreshing) {
    // Declared before the harness because the callback below writes to it by reference. Keeping
    // the completion and not calling it leaves the Codex read running for the whole test.
    CodexLimits::Completion held;
    TabHarness h([&](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        held = std::move(done);
        return std::make_shared<int>(0);
    });
    h.model.update({});
    h.model.codexLimits().check(kTabNow, CodexLimitChecks::Trigger::manual);
    ASSERT_TRUE(h.model.codexLimits().reading());
    // A running Codex read marks only the Codex card as refreshing. The Kimi card, read at the
    // same moment, keeps its plain status.
    EXPECT_EQ(SourceCard::plan(h.model, input("Codex", 1, report("Codex")), kTabNow),
              "Обновление…");
    EXPECT_EQ(SourceCard::plan(h.model, input("Kimi", 1, report("Kimi")), kTabNow),
              report("Kimi").status());
}

// Mint takes two things: a delivery confirmed for this source, and a source that can still receive
// requests. Hiding it, pausing it or turning requests off brings back white, although the
// confirmed delivery happened.
TEST(SourceCard, ApprovalsLineIsMintOnlyForAConfirmedDeliveryThatStillCounts) {
    struct Case {
        const char* what;
        std::function<void(PanelModel&)> arrange;
        bool mint;
    };
    const Case cases[] = {
        {"delivered", {}, true},
        {"hidden", [](PanelModel& m) { m.setDisabled({"Codex"}); }, false},
        {"paused", [](PanelModel& m) { m.setPaused(SubscriptionMonitor::Paused::yes, "Codex"); },
         false},
        {"requests off", [](PanelModel& m) { m.setAcceptsRequests(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TabHarness h;
        h.model.update({});
        EXPECT_EQ(SourceCard::approvalsColour(h.model, "Codex"), QColor(Qt::white));
        // Holds the function that confirms the delivery, so the test decides when the agent is
        // deemed to have received the answer.
        std::function<void(bool)> receipt;
        const Incoming message =
            testing::approvalRequest(TabHarness::session("Codex", "s1"), kTabNow);
        h.model.accept(message, [&](std::string, std::function<void(bool)> done) {
            receipt = std::move(done);
        });
        // Resolving the request is what hands the answer to the callback given to accept(). The
        // receipt is therefore still empty before this line, and calling it then would throw.
        h.model.requests().resolve(message.request->id, std::string("allow"));
        ASSERT_TRUE(receipt);
        receipt(true);
        h.turn();
        // Makes sure the delivery is on record before the case is arranged, so a white line
        // afterwards comes from the arranged state and not from a missing receipt.
        ASSERT_EQ(h.model.requests().deliveryChecks().at("Codex"), true);
        if (c.arrange) c.arrange(h.model);
        EXPECT_EQ(SourceCard::approvalsColour(h.model, "Codex"),
                  c.mint ? palette::mint() : QColor(Qt::white));
        // Kimi never had a delivery, so the confirmation for Codex must not colour its line.
        EXPECT_EQ(SourceCard::approvalsColour(h.model, "Kimi"), QColor(Qt::white));
    }
}

}  // namespace
}  // namespace korvane
