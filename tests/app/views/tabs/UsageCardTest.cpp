/*
 * Checks what one usage card shows for a report, a mode and the state of the model, and what its
 * buttons write back. CardFixture joins a harness, a card on that harness's model and a list of
 * the targets the card asked to open. A test changes the report or the model, calls card.update()
 * to redraw, and then reads child widgets by name. Plan data takes a longer path: connect(),
 * turn() to send the request, a transport reply, turn() to take it in, and only then update().
 */
#include "app/views/tabs/UsageCard.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/views/common/Palette.h"
#include "app/views/tabs/ConnectionControls.h"
#include "app/views/tabs/LimitsHarness.h"
#include "app/views/tabs/UsageBar.h"
#include "app/views/tabs/UsageLabel.h"
#include "support/PlanReplies.h"

namespace korvane {
namespace {

using testing::kLimitsNow;
using testing::LimitsHarness;
using testing::named;
using testing::shownTexts;

// Everything but the id keeps its default, so a test adds just the fields it is about and the rest
// counts as no data.
UsageReport report(std::string id) {
    UsageReport r;
    r.id = std::move(id);
    return r;
}

struct CardFixture {
    explicit CardFixture(const Json& stored = Json::object())
        : h(stored), card(h.model, h.context, h.format, [this](const std::string& target) {
              targets.push_back(target);
          }) {
        card.resize(360, 400);
    }
    QStringList texts() const { return shownTexts(card); }
    // isVisibleTo() works although most tests never show the card itself, where isVisible() would
    // be false throughout. A widget that does not exist also counts as not shown, so a false
    // result does not tell hidden from absent; after renaming a widget, change the name here in
    // the tests too.
    bool shows(const char* name) const {
        auto* widget = named<QWidget>(&card, name);
        return widget && widget->isVisibleTo(&card);
    }
    QString text(const char* name) const {
        auto* label = named<QLabel>(&card, name);
        return label ? label->text() : QString();
    }
    QColor colour(const char* name) const {
        auto* label = named<UsageLabel>(&card, name);
        return label ? label->colour() : QColor();
    }

    // The order matters: the card is built from the harness's model, context and format, and its
    // callback writes to targets, so both must exist before it and outlive it.
    LimitsHarness h;
    std::vector<std::string> targets;
    UsageCard card;
};

TEST(UsageCardTest, PinnedCardsWearTheVioletBorderOnlyInTheSubscriptionsMode) {
    CardFixture f;
    f.h.model.setPinnedSubscriptions({"Codex"});
    f.card.update(report("Codex"), UsageMode::subscriptions);
    EXPECT_EQ(f.card.borderColour(), palette::withOpacity(palette::violet(), 0.36));
    auto* pin = named<QAbstractButton>(&f.card, "cardPin");
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->isVisibleTo(&f.card));
    EXPECT_EQ(pin->accessibleName(), "Открепить Codex");
    EXPECT_EQ(pin->size(), QSize(22, 24));

    f.card.update(report("Codex"), UsageMode::context);
    EXPECT_EQ(f.card.borderColour(), palette::edge());
    EXPECT_FALSE(pin->isVisibleTo(&f.card));

    // The pin toggles the source in the pinned set.
    f.card.update(report("Codex"), UsageMode::subscriptions);
    // The click changes only the model's pinned set as far as this test relies on it; the new name
    // and border are read after another update(). The second click puts the source back.
    pin->click();
    EXPECT_TRUE(f.h.model.settings().pinnedSubscriptions().empty());
    f.card.update(report("Codex"), UsageMode::subscriptions);
    EXPECT_EQ(pin->accessibleName(), "Закрепить Codex");
    EXPECT_EQ(f.card.borderColour(), palette::edge());
    pin->click();
    EXPECT_EQ(f.h.model.settings().pinnedSubscriptions(), std::set<std::string>{"Codex"});
}

TEST(UsageCardTest, FreshnessIsStaleMarkOrRelativeDateByMode) {
    CardFixture f;
    UsageReport r = report("Codex");
    // The report carries both marks and two dates, and the mode picks. Subscriptions shows the
    // stale mark in place of a date, or, once stale is false, the age of updated: 7200 seconds
    // give "2 ч назад". Context ignores stale and shows the age of contextDate: 300 seconds give
    // "5 мин. назад".
    r.stale = true;
    r.updated = kLimitsNow - 7200;
    r.contextDate = kLimitsNow - 300;
    r.contextSession = "fix the parser";
    r.quota = {{300, 10, kLimitsNow + 600}};
    r.origin = UsageOrigin::localSnapshot;
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_TRUE(f.shows("cardStale"));
    EXPECT_FALSE(f.shows("cardFreshness"));
    EXPECT_EQ(f.text("cardSubtitle"), "Локальный снимок");

    f.card.update(r, UsageMode::context);
    EXPECT_FALSE(f.shows("cardStale"));
    EXPECT_EQ(f.text("cardFreshness"), "5 мин. назад");
    EXPECT_EQ(f.text("cardSubtitle"), "fix the parser");
    // Presentation mode replaces the session's title with a neutral phrase, so the title must not
    // come through here.
    f.h.model.setPresentationMode(true);
    f.card.update(r, UsageMode::context);
    EXPECT_EQ(f.text("cardSubtitle"), "Последняя сессия");

    r.stale = false;
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_EQ(f.text("cardFreshness"), "2 ч назад");
}

TEST(UsageCardTest, SubtitleCountsTopLevelSessionsOfPlanSourcesOnly) {
    CardFixture f;
    AgentEvent top;
    top.source = "Kimi";
    top.session = "a";
    top.date = kLimitsNow - 60;
    // Copying top keeps the source and date, so child differs by its parent and other by its
    // source. Each is left out of the Kimi count for that one reason, which leaves 1 of 3.
    AgentEvent child = top;
    child.session = "b";
    child.parent = "a";
    AgentEvent other = top;
    other.source = "Codex";
    other.session = "c";
    f.h.model.update({top, child, other});
    f.h.turn();
    f.card.update(report("Kimi"), UsageMode::subscriptions);
    EXPECT_EQ(f.text("cardSubtitle"), "Локальные сессии · 1");
    // A plan source without sessions shows a count of 0, while Claude Code below gets no subtitle
    // at all.
    f.card.update(report("MiniMax Code"), UsageMode::subscriptions);
    EXPECT_EQ(f.text("cardSubtitle"), "Локальные сессии · 0");
    f.card.update(report("Claude Code"), UsageMode::subscriptions);
    EXPECT_FALSE(f.shows("cardSubtitle"));
}

TEST(UsageCardTest, StatusLineGivesWayToWindowsTheKeyFormAndAFetch) {
    struct Case {
        const char* name;
        std::string source;
        std::function<void(CardFixture&, UsageReport&)> arrange;
        bool status;
    } cases[] = {
        {"nothing else to show", "Kimi", [](CardFixture&, UsageReport&) {}, true},
        {"quota windows", "Kimi",
         [](CardFixture&, UsageReport& r) {
             // Windows and an issue are set together to show that windows displace the status line
             // even when there is an issue to report.
             r.quota = {{300, 10, kLimitsNow + 60}};
             r.issue = SubscriptionIssue::offline;
         },
         false},
        {"the key form is open", "Kimi",
         [](CardFixture& f, UsageReport&) { named<QPushButton>(&f.card, "planConnect")->click(); },
         false},
        {"a fetch in flight", "Kimi",
         [](CardFixture& f, UsageReport&) {
             // The transport gets no reply in this case, so the fetch is still in flight when the
             // card is drawn again.
             f.h.monitor->connect(PlanEndpoint::kimi, "sk-1", SubscriptionMonitor::Remember::no);
             f.h.turn();
         },
         false},
        {"DeepSeek with a fetch failure", "DeepSeek Harness",
         [](CardFixture& f, UsageReport&) {
             f.h.monitor->connect(PlanEndpoint::deepSeek, "sk-1",
                                  SubscriptionMonitor::Remember::no);
             f.h.turn();
             f.h.transport->reply(503);
             f.h.turn();
         },
         false},
        {"DeepSeek with a balance", "DeepSeek Harness",
         [](CardFixture& f, UsageReport&) {
             f.h.monitor->connect(PlanEndpoint::deepSeek, "sk-1",
                                  SubscriptionMonitor::Remember::no);
             f.h.turn();
             f.h.transport->reply(200, testing::deepSeekBalanceReply(true, {{"USD", "12.50"}}));
             f.h.turn();
         },
         false},
        {"DeepSeek alone", "DeepSeek Harness", [](CardFixture&, UsageReport&) {}, true},
    };
    for (const Case& c : cases) {
        CardFixture f;
        UsageReport r = report(c.source);
        // The first update gives the card its source, so that arrange can find controls such as
        // planConnect; the second draws what arrange changed. Arrange gets the report by
        // reference, and its edits reach the card only through that second call.
        f.card.update(r, UsageMode::subscriptions);
        c.arrange(f, r);
        f.card.update(r, UsageMode::subscriptions);
        EXPECT_EQ(f.shows("cardStatus"), c.status) << c.name;
        if (c.status) {
            EXPECT_EQ(f.text("cardStatus").toStdString(), r.status()) << c.name;
        }
    }
}

TEST(UsageCardTest, StatusLineIsOrangeWithAnIssue) {
    CardFixture f;
    UsageReport r = report("Kimi");
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_EQ(f.colour("cardStatus"), palette::quiet());
    r.issue = SubscriptionIssue::rejected;
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_EQ(f.colour("cardStatus"), palette::systemOrange());
}

TEST(UsageCardTest, DeepSeekBalanceShowsAmountsAndGoesStaleAfterFifteenMinutes) {
    CardFixture f;
    f.h.monitor->connect(PlanEndpoint::deepSeek, "sk-1", SubscriptionMonitor::Remember::no);
    f.h.turn();
    f.h.transport->reply(200,
                         testing::deepSeekBalanceReply(true, {{"USD", "12.50"}, {"CNY", "90.00"}}));
    f.h.turn();
    const UsageReport r = report("DeepSeek Harness");
    f.card.update(r, UsageMode::subscriptions);
    ASSERT_TRUE(f.shows("deepSeekBalance"));
    EXPECT_EQ(f.text("balanceAmounts"), "12.50 USD · 90.00 CNY");
    EXPECT_EQ(f.colour("balanceAmounts"), palette::mint());
    EXPECT_EQ(f.text("balanceLine"), "19 дек., 11:05");
    EXPECT_EQ(f.colour("balanceLine"), palette::quiet());

    // The report is unchanged; only the clock moves, so the age is worked out at each update().
    // The limit is inclusive: 900 seconds are exactly fifteen minutes, and the line is already
    // stale and orange while it keeps the time of the reading.
    f.h.clock.advance(900);
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_EQ(f.text("balanceLine"), "Устарело · 19 дек., 11:05");
    EXPECT_EQ(f.colour("balanceLine"), palette::systemOrange());
}

TEST(UsageCardTest, ClaudeDesktopReadingsAreNeverRed) {
    // With a threshold of 0 orange begins at 80: 79 is mint, 80 is orange, and 100 is still
    // orange, not red. A threshold of 50 moves that start to 50. Stale wins over the amount, so
    // 100 used is quiet there. The title is "5 часов" for 300 minutes and "Неделя" for both 60 and
    // 10080.
    struct Case {
        int64_t minutes;
        double used;
        bool stale;
        int threshold;
        const char* title;
        UsageTone tone;
    } cases[] = {
        {300, 10, false, 0, "5 часов", UsageTone::mint},
        {300, 79, false, 0, "5 часов", UsageTone::mint},
        {10080, 80, false, 0, "Неделя", UsageTone::orange},
        {10080, 100, false, 0, "Неделя", UsageTone::orange},
        {60, 100, true, 0, "Неделя", UsageTone::quiet},
        {300, 50, false, 50, "5 часов", UsageTone::orange},
    };
    // The tone is checked first as a plain function and then, in the second loop, through the
    // model's threshold and the colour of the drawn label.
    for (const Case& c : cases)
        EXPECT_EQ(readingTone(c.used, c.stale, colourThreshold(c.threshold)), c.tone) << c.used;

    for (const Case& c : cases) {
        CardFixture f;
        f.h.model.setQuotaThreshold(c.threshold);
        UsageReport r = report("Claude Code");
        r.stale = c.stale;
        // The snapshot line is built from this date: five minutes before the harness time of 11:05
        // gives 11:00.
        r.updated = kLimitsNow - 300;
        r.desktop = {{c.minutes, c.used}};
        f.card.update(r, UsageMode::subscriptions);
        auto* row = named<QWidget>(&f.card, "desktopReading:" + QString::number(c.minutes));
        ASSERT_NE(row, nullptr);
        const QStringList texts = shownTexts(*row);
        EXPECT_TRUE(texts.contains(c.title)) << c.minutes;
        EXPECT_EQ(f.text("desktopSnapshot"), "Снимок 19 дек., 11:00 · Время сброса неизвестно");
        EXPECT_FALSE(f.shows("cardStatus"));
        for (auto* label : row->findChildren<UsageLabel*>())
            if (label->text().startsWith("Осталось")) {
                EXPECT_EQ(label->colour(), toneColour(c.tone)) << c.used;
            }
    }
}

TEST(UsageCardTest, ContextDetailsByCapacity) {
    // An empty text or share means that the widget must be hidden, so the two never show together.
    // A capacity of 0 is treated like a missing one, since no share can be worked out from it.
    // Otherwise the share is tokens over capacity: 52000 / 200000 is 0.26, and 1 / 200 is 0.005,
    // which rounds up to 1%. Over capacity nothing is clamped: the bar gets 1.5 and the text says
    // 150%.
    struct Case {
        const char* name;
        std::optional<ContextUsage> context;
        QString text;
        QString share;
        QString tokens;
        double bar;
    } cases[] = {
        {"none", std::nullopt, "Нет данных о контексте.", "", "", 0},
        {"no capacity", ContextUsage{1234, std::nullopt}, "Последний запрос · 1,234 токенов", "",
         "", 0},
        {"capacity 0", ContextUsage{1234, 0}, "Последний запрос · 1,234 токенов", "", "", 0},
        {"a quarter", ContextUsage{52000, 200000}, "", "Контекст занят на 26%",
         "52,000 / 200,000 токенов", 0.26},
        {"half rounds away from zero", ContextUsage{1, 200}, "", "Контекст занят на 1%",
         "1 / 200 токенов", 0.005},
        {"over capacity", ContextUsage{300000, 200000}, "", "Контекст занят на 150%",
         "300,000 / 200,000 токенов", 1.5},
    };
    for (const Case& c : cases) {
        CardFixture f;
        UsageReport r = report("Codex");
        r.context = c.context;
        r.model = "gpt-5";
        f.card.update(r, UsageMode::context);
        EXPECT_EQ(f.shows("contextText"), !c.text.isEmpty()) << c.name;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(f.text("contextText"), c.text) << c.name;
        }
        EXPECT_EQ(f.shows("contextShare"), !c.share.isEmpty()) << c.name;
        if (!c.share.isEmpty()) {
            EXPECT_EQ(f.text("contextShare"), c.share) << c.name;
            EXPECT_EQ(f.text("contextTokens"), c.tokens) << c.name;
            auto* bar = named<UsageBar>(&f.card, "contextBar");
            EXPECT_DOUBLE_EQ(bar->value(), c.bar) << c.name;
        }
        EXPECT_EQ(f.text("contextModel"), "gpt-5") << c.name;
        EXPECT_TRUE(f.shows("contextModel")) << c.name;
    }
}

TEST(UsageCardTest, InlineContextOnlyForOpenCodeAndDeepSeekWithoutTheModel) {
    for (const char* source : {"OpenCode", "DeepSeek Harness", "Codex"}) {
        CardFixture f;
        UsageReport r = report(source);
        r.context = ContextUsage{52000, 200000};
        r.model = "deepseek-chat";
        f.card.update(r, UsageMode::subscriptions);
        // The report holds a context and a model for all three sources, so what differs is the
        // card's choice by source. The model name stays out of this mode even where the context is
        // shown.
        const bool inline_ = std::string(source) != "Codex";
        EXPECT_EQ(f.shows("contextDetails"), inline_) << source;
        EXPECT_FALSE(f.shows("contextModel")) << source;
    }
}

TEST(UsageCardTest, CodexNoteWhileReadingAndAfterAFailedReadWithWindows) {
    CardFixture f;
    UsageReport r = report("Codex");
    // Starts a read that stays open until codexDone() below, which lets the test look at the card
    // in between. An empty result there means the read failed.
    f.h.model.codexLimits().check(kLimitsNow, CodexLimitChecks::Trigger::manual);
    f.card.update(r, UsageMode::subscriptions);
    ASSERT_TRUE(f.h.model.codexLimits().reading());
    EXPECT_TRUE(f.texts().contains("Проверяю лимиты через Codex CLI…"));
    EXPECT_FALSE(f.shows("cardStatus"));

    f.h.codexDone(std::nullopt);
    f.h.turn();
    ASSERT_TRUE(f.h.model.codexLimits().unavailable());
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_FALSE(f.shows("codexNote"));  // no windows: no note
    // The failure note speaks of the last snapshot, so it needs windows to refer to; the same
    // failed read without them gave no note.
    r.quota = {{300, 10, kLimitsNow + 600}};
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_TRUE(f.texts().contains("CLI недоступен. Показан последний снимок."));
}

TEST(UsageCardTest, ProviderRowsWithATargetOpenThatCard) {
    CardFixture f;
    UsageReport r = report("OpenCode");
    r.providers = {{"moonshotai", "Kimi", "Подключите ключ", "Kimi"},
                   {"other", "Другой провайдер", "Квота неизвестна", std::nullopt}};
    f.card.update(r, UsageMode::subscriptions);
    ASSERT_TRUE(f.shows("providers"));
    auto* linked = named<QWidget>(&f.card, "provider:moonshotai");
    auto* button = named<QAbstractButton>(linked, "providerOpen");
    ASSERT_TRUE(button && button->isVisibleTo(&f.card));
    EXPECT_EQ(button->accessibleName(), "Открыть Kimi");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(f.targets, std::vector<std::string>{"Kimi"});
    EXPECT_TRUE(f.texts().contains("Данные по ключам панели. Аккаунт в сессии может отличаться."));
    auto* plain = named<QWidget>(&f.card, "provider:other");
    // A row without a target still has its button, only hidden, so the lookup gives a widget and
    // not null.
    EXPECT_FALSE(named<QAbstractButton>(plain, "providerOpen")->isVisibleTo(&f.card));
    EXPECT_TRUE(shownTexts(*plain).contains("Квота неизвестна"));

    // Removes the linked row. The footnote about the panel's keys goes with it, since no row with
    // a target is left, and the row's widget is gone from the card, so linked and button must not
    // be used after the update.
    r.providers.erase(r.providers.begin());
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_FALSE(f.texts().contains("Данные по ключам панели. Аккаунт в сессии может отличаться."));
    EXPECT_EQ(named<QWidget>(&f.card, "provider:moonshotai"), nullptr);
}

TEST(UsageCardTest, SwitchingModeOrHidingClosesTheFormAndForgetsTheKey) {
    CardFixture f;
    // Qt sends a hide event only to a widget that was visible, so the card must really be shown
    // for the hide() at the end to have an effect.
    f.card.show();
    const UsageReport r = report("Kimi");
    f.card.update(r, UsageMode::subscriptions);
    ASSERT_TRUE(f.shows("cardStatus"));
    // The form redraws its card at once: the status line gives way without a new report.
    named<QPushButton>(&f.card, "planConnect")->click();
    EXPECT_FALSE(f.shows("cardStatus"));
    // This pointer is used to the end of the test, so the form has to keep one line edit and clear
    // it, not create a new one each time it opens.
    auto* key = named<QLineEdit>(&f.card, "planKey");
    key->setText("sk-typed");
    f.card.update(r, UsageMode::subscriptions);  // a refresh keeps it
    EXPECT_EQ(key->text(), "sk-typed");
    EXPECT_TRUE(f.card.connection()->editing());

    f.card.update(r, UsageMode::context);
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_FALSE(f.card.connection()->editing());
    f.card.update(r, UsageMode::subscriptions);
    EXPECT_TRUE(f.shows("cardStatus"));
    named<QPushButton>(&f.card, "planConnect")->click();
    // Cancelling brings the status line back without an update(), just as opening the form removed
    // it.
    named<QPushButton>(&f.card, "planCancel")->click();
    EXPECT_TRUE(f.shows("cardStatus"));

    f.card.update(r, UsageMode::subscriptions);
    named<QPushButton>(&f.card, "planConnect")->click();
    key->setText("sk-typed-again");
    f.card.hide();
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_FALSE(f.card.connection()->editing());
}

}  // namespace
}  // namespace korvane
