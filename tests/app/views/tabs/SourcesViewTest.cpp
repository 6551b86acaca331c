/*
 * Checks a tab of source cards: which cards it lists, what their lines say and which model
 * settings its controls write. The widget tests build a TabHarness and then a view on its model
 * and context; the view comes second so that it is destroyed before what it refers to. Data enters
 * through model.update() or a setter, and turn() lets the model announce it. Clicks go the other
 * way: the setting is checked straight after the click, the redrawn widget after the next turn().
 */
#include "app/views/tabs/SourcesView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "app/views/tabs/TabHarness.h"
#include "app/views/tabs/ToggleSwitch.h"

namespace korvane {
namespace {

using testing::TabHarness;

std::vector<std::string> names(const std::vector<SourceCardInput>& cards) {
    std::vector<std::string> out;
    for (const auto& card : cards)
        out.push_back(card.name);
    return out;
}

std::vector<std::string> names(const SourcesView& view) {
    std::vector<std::string> out;
    for (const SourceCard* card : view.shownCards())
        out.push_back(card->name());
    return out;
}

// Searches the whole tree below the view. The result is null when nothing of that name has type T,
// which tests use to assert that a control is absent or, through ASSERT_TRUE, to stop before a
// null pointer is used.
template <class T>
T* child(const QWidget& view, const QString& name) {
    return view.findChild<T*>(name);
}

// A line's value in a card.
QString line(const QWidget& view, const std::string& source, const char* line) {
    // The card is looked up first because cards share row names such as "reading"; a search from
    // the view would return whichever card's row came first.
    auto* card =
        child<QWidget>(view, QStringLiteral("sourceCard:") + QString::fromStdString(source));
    // A missing card or row comes back as a marker text, so the comparison fails with a readable
    // value, and "<no line>" can itself be the expected answer, as it is for the approvals line of
    // Claude Chat.
    if (!card) return QStringLiteral("<no card>");
    auto* row = card->findChild<QWidget*>(QString::fromLatin1(line));
    if (!row) return QStringLiteral("<no line>");
    return row->findChild<QLabel*>(QStringLiteral("value"))->text();
}

// Sorted as std::string compares, byte by byte: "Claude Chat" precedes "Claude Code" because 'h'
// is less than 'o'. The next test also indexes into this order, with Codex at 2 and Kimi at 4, so
// a new built-in name can move those indices.
const std::vector<std::string> kBuiltInOrder = {
    "Claude Chat", "Claude Code", "Codex", "DeepSeek Harness", "Kimi", "MiniMax Code", "OpenCode"};

TEST(SourcesView, CardsAreTheBuiltInsAndTopLevelSourcesInPlainStringOrder) {
    auto s = [](const char* source, const char* id, std::optional<std::string> parent = {}) {
        return TabHarness::session(source, id, std::move(parent));
    };
    struct Case {
        const char* what;
        std::vector<AgentEvent> sessions;
        std::vector<std::string> order;
        std::map<std::string, int> counts;
    };
    // The third Codex session has parent "a", so Codex counts 2 of its 3 sessions. "Zed" comes
    // before "aider" because upper-case letters have lower byte values ('Z' is 90, 'a' is 97), and
    // "helper" gets no card because its single session has a parent.
    const Case cases[] = {
        {"no sessions", {}, kBuiltInOrder, {{"Codex", 0}, {"Kimi", 0}}},
        {"counts only top-level sessions",
         {s("Codex", "a"), s("Codex", "b"), s("Codex", "c", "a"), s("Kimi", "k")},
         kBuiltInOrder,
         {{"Codex", 2}, {"Kimi", 1}}},
        {"a custom agent in its sorted place; upper case first",
         {s("aider", "1"), s("Cline", "2"), s("Zed", "3")},
         {"Claude Chat", "Claude Code", "Cline", "Codex", "DeepSeek Harness", "Kimi",
          "MiniMax Code", "OpenCode", "Zed", "aider"},
         {{"Cline", 1}, {"aider", 1}}},
        {"sub-sessions alone make no card",
         {s("Codex", "a"), s("helper", "h", "a")},
         kBuiltInOrder,
         {{"Codex", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto cards = SourcesView::cards(c.sessions, {});
        EXPECT_EQ(names(cards), c.order);
        for (const auto& [name, count] : c.counts) {
            const auto card =
                std::find_if(cards.begin(), cards.end(),
                             [&](const SourceCardInput& i) { return i.name == name; });
            ASSERT_NE(card, cards.end()) << name;
            EXPECT_EQ(card->count, count) << name;
        }
    }
    // Two reports share one id here: the card takes the first and ignores the second, so the order
    // of the reports passed in matters. Codex has no report and its card is left without one.
    UsageReport first, second;
    first.id = second.id = "Kimi";
    first.model = "first";
    second.model = "second";
    const auto cards = SourcesView::cards({}, {first, second});
    EXPECT_EQ(cards[4].name, "Kimi");
    ASSERT_TRUE(cards[4].report);
    EXPECT_EQ(cards[4].report->model, "first");
    EXPECT_FALSE(cards[2].report);
}

TEST(SourcesView, EmptyHomeShowsSevenCardsNotFoundOnceShown) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    EXPECT_EQ(names(view), kBuiltInOrder);
    EXPECT_EQ(line(view, "Codex", "reading"), "Читаем…");
    // A hidden tab draws the first read's result only once it shows.
    h.model.update({});
    h.turn();
    EXPECT_EQ(line(view, "Codex", "reading"), "Читаем…");
    // Nothing runs between show() and the checks, so showing the view has to draw the waiting
    // result itself, without another turn().
    view.show();
    for (const auto& name : kBuiltInOrder) {
        SCOPED_TRACE(name);
        EXPECT_EQ(line(view, name, "reading"), "Не найдены");
        EXPECT_EQ(child<QLabel>(*child<QWidget>(view, QStringLiteral("sourceCard:") +
                                                          QString::fromStdString(name)),
                                QStringLiteral("clientStatus"))
                      ->text(),
                  "Приложение не найдено");
    }
    // Claude Chat has the chats button (hidden without chats) instead of an approvals line.
    EXPECT_EQ(line(view, "Claude Chat", "approvals"), "<no line>");
    EXPECT_FALSE(child<QAbstractButton>(view, "showChats")->isVisibleTo(&view));
    EXPECT_EQ(line(view, "OpenCode", "approvals"), "Обработчик не найден");
    EXPECT_EQ(line(view, "Kimi", "approvals"), "В агенте");
    // Each line is one accessible element: its label and its value.
    auto* chat = child<QWidget>(view, "sourceCard:Claude Chat");
    EXPECT_EQ(child<QWidget>(*chat, "reading")->accessibleName(), "Чаты в кэше: Не найдены");
    EXPECT_EQ(child<QWidget>(*chat, "plan")->accessibleName(),
              "Подписка: См. «Лимиты» → Claude Code");
}

TEST(SourcesView, CardsAreKeptAcrossRefreshesAndACustomAgentComesAndGoes) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    view.resize(412, 600);
    view.show();
    h.model.update({});
    h.turn();
    // A QPointer turns null when its widget is deleted. A plain pointer could match a new widget
    // placed at the same address, so the checks on these two prove that the Codex card was kept
    // and not rebuilt.
    QPointer<ToggleSwitch> codexSwitch = child<ToggleSwitch>(view, "show:Codex");
    QPointer<QWidget> codexCard = child<QWidget>(view, "sourceCard:Codex");
    ASSERT_TRUE(codexSwitch && codexCard);

    h.model.update({TabHarness::session("Cline", "1"), TabHarness::session("Codex", "2"),
                    TabHarness::session("Cline", "3", "1")});
    h.turn();
    EXPECT_EQ(names(view),
              (std::vector<std::string>{"Claude Chat", "Claude Code", "Cline", "Codex",
                                        "DeepSeek Harness", "Kimi", "MiniMax Code", "OpenCode"}));
    EXPECT_EQ(line(view, "Cline", "reading"), "На этом компьютере · 1");
    EXPECT_EQ(line(view, "Cline", "approvals"), "В агенте");
    EXPECT_FALSE(child<QAbstractButton>(view, "pause:Cline"));
    EXPECT_TRUE(child<ToggleSwitch>(view, "show:Cline"));
    EXPECT_EQ(child<ToggleSwitch>(view, "show:Codex"), codexSwitch.data());

    // Only the sub-session is left: the card goes, the others stay the same widgets.
    h.model.update({TabHarness::session("Cline", "3", "1")});
    h.turn();
    EXPECT_EQ(names(view), kBuiltInOrder);
    EXPECT_FALSE(child<QWidget>(view, "sourceCard:Cline"));
    EXPECT_EQ(codexSwitch.data(), child<ToggleSwitch>(view, "show:Codex"));
    EXPECT_TRUE(codexCard);
}

TEST(SourcesView, ShowSwitchAndPauseButtonWriteTheModel) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    // mouseClick() aims at the centre of the widget, so the view gets a size and is shown to have
    // its controls laid out before the clicks.
    view.resize(412, 600);
    view.show();
    h.model.update({TabHarness::session("Kimi", "1"), TabHarness::session("Kimi", "2")});
    h.turn();
    auto* show = child<ToggleSwitch>(view, "show:Kimi");
    auto* pause = child<QAbstractButton>(view, "pause:Kimi");
    ASSERT_TRUE(show && pause);
    EXPECT_TRUE(show->on());
    EXPECT_EQ(show->accessibleName(), "Показывать Kimi");
    EXPECT_EQ(show->toolTip(),
              Qt::convertFromPlainText("Показывать Kimi в панели", Qt::WhiteSpaceNormal));

    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(h.model.settings().disabled(), (std::set<std::string>{"Kimi"}));
    h.turn();
    EXPECT_FALSE(show->on());
    EXPECT_EQ(line(view, "Kimi", "reading"), "Скрыты · 2");
    EXPECT_EQ(line(view, "Kimi", "plan"), "Скрыта");
    // show and pause were looked up once and are used again below, so a refresh that rebuilt the
    // card would leave them dangling.
    EXPECT_EQ(child<ToggleSwitch>(view, "show:Kimi"), show);
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_TRUE(h.model.settings().disabled().empty());
    h.turn();

    EXPECT_EQ(pause->accessibleName(), "Остановить чтение Kimi");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(h.model.settings().paused(), (std::set<std::string>{"Kimi"}));
    h.turn();
    EXPECT_EQ(pause->accessibleName(), "Возобновить чтение Kimi");
    EXPECT_EQ(line(view, "Kimi", "reading"), "На паузе");
    EXPECT_EQ(line(view, "Kimi", "plan"), "На паузе");
    EXPECT_EQ(line(view, "Kimi", "approvals"), "На паузе");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_TRUE(h.model.settings().paused().empty());
}

TEST(SourcesView, RequestSwitchesWriteTheModelAndSwapTheirCaptions) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    view.resize(412, 600);
    view.show();
    auto* accepts = child<ToggleSwitch>(view, "acceptsRequests");
    auto* popups = child<ToggleSwitch>(view, "requestPopups");
    auto* alerts = child<ToggleSwitch>(view, "alerts");
    auto* note = child<QLabel>(view, "requestPopupsNote");
    auto* inAgents = child<QLabel>(view, "requestsInAgents");
    ASSERT_TRUE(accepts && popups && alerts && note && inAgents);
    EXPECT_EQ(accepts->accessibleName(), "Принимать запросы в панели");
    EXPECT_TRUE(accepts->on() && popups->on() && alerts->on());
    EXPECT_EQ(note->text(),
              "Запрос откроется без перехвата клавиатуры. Если панель уже открыта, "
              "нажмите «Запросы».");
    EXPECT_FALSE(inAgents->isVisible());

    // The popups switch is clicked before the accepting switch, since turning the latter off hides
    // the popups switch and its note.
    QTest::mouseClick(popups, Qt::LeftButton);
    EXPECT_FALSE(h.model.settings().requestPopups());
    h.turn();
    EXPECT_EQ(note->text(),
              "О запросах сообщит значок в области уведомлений. Откройте панель, чтобы ответить.");

    QTest::mouseClick(accepts, Qt::LeftButton);
    EXPECT_FALSE(h.model.settings().acceptsRequests());
    h.turn();
    EXPECT_FALSE(popups->isVisible());
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(inAgents->isVisible());

    QTest::mouseClick(alerts, Qt::LeftButton);
    EXPECT_FALSE(h.model.settings().alerts());
    h.turn();
    EXPECT_FALSE(alerts->on());
}

TEST(SourcesView, ShowChatsOpensTheClaudeChatSessions) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    view.resize(412, 600);
    view.show();
    auto* chats = child<QAbstractButton>(view, "showChats");
    ASSERT_TRUE(chats);
    h.model.update({TabHarness::session("Claude Chat", "c1"), TabHarness::session("Codex", "x")});
    h.turn();
    EXPECT_TRUE(chats->isVisible());
    // The button needs Claude Chat sessions and a source that is neither hidden nor paused; each
    // condition is broken alone and put back before the next.
    h.model.setDisabled({"Claude Chat"});
    h.turn();
    EXPECT_FALSE(chats->isVisible());
    h.model.setDisabled({});
    h.model.setPaused(SubscriptionMonitor::Paused::yes, "Claude Chat");
    h.turn();
    EXPECT_FALSE(chats->isVisible());
    // Resuming waits for the next read to bring the chats back.
    h.model.setPaused(SubscriptionMonitor::Paused::no, "Claude Chat");
    h.model.update({TabHarness::session("Claude Chat", "c1"), TabHarness::session("Codex", "x")});
    h.turn();
    ASSERT_TRUE(chats->isVisible());

    // Each of these three settings could keep the chats out of sight after the jump: another tab,
    // a search text and the archive. The click has to reset them all as well as set the filter.
    h.model.setTab(PanelTab::settings);
    h.model.setSearchText("bug");
    h.model.setShowArchive(true);
    QTest::mouseClick(chats, Qt::LeftButton);
    EXPECT_EQ(h.model.searchText(), "");
    EXPECT_FALSE(h.model.showArchive());
    EXPECT_EQ(h.model.filter(), std::optional<std::string>("Claude Chat"));
    EXPECT_EQ(h.model.tab(), PanelTab::sessions);
}

TEST(SourcesView, ShortcutWarningShowsFirstWhileTheShortcutIsUnavailable) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    view.show();
    auto* warning = child<QLabel>(view, "shortcutWarning");
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isVisible());
    h.model.setShortcutUnavailable(true);
    h.turn();
    EXPECT_TRUE(warning->isVisible());
    // geometry() is relative to a widget's parent, so the comparison means something only while
    // the warning and the cards share one. Each card has to start below the warning's last row of
    // pixels.
    for (QWidget* card : view.findChildren<QWidget*>(QRegularExpression("^sourceCard:")))
        EXPECT_LT(warning->geometry().bottom(), card->geometry().top());
}

TEST(SourcesView, RunningAppsAreLookedAtAgainOnlyWhileTheTabShows) {
    TabHarness h;
    SourcesView view(h.model, h.context);
    h.workspace.runningBundles = {"com.anthropic.claudefordesktop"};
    EXPECT_EQ(h.workspace.runningChecks, 0);
    view.show();
    const std::set<std::string> claude = {"Claude Chat", "Claude Code"};
    // The result is there before any turn(), so show() looks at once instead of waiting for the
    // first interval. One running bundle counts for both Claude sources.
    EXPECT_EQ(h.model.runningClients(), claude);
    h.turn();
    EXPECT_EQ(
        child<QLabel>(*child<QWidget>(view, "sourceCard:Claude Code"), "clientStatus")->text(),
        "Приложение запущено");

    // One look per distinct bundle and tick; an unchanged desktop notifies nobody.
    const int perLook = h.workspace.runningChecks;
    int notified = 0;
    const auto id = h.model.addObserver([&](const PanelModel::Changes&) { ++notified; });
    h.scheduler.advance(SourcesView::kClientCheckInterval);
    EXPECT_EQ(h.workspace.runningChecks, 2 * perLook);
    EXPECT_EQ(notified, 0);

    h.workspace.runningBundles = {"com.openai.codex"};
    h.scheduler.advance(SourcesView::kClientCheckInterval);
    EXPECT_EQ(h.model.runningClients(), (std::set<std::string>{"Codex"}));
    h.model.removeObserver(id);

    view.hide();
    // The bundles are emptied after hiding, then ten intervals pass: the count stands still and
    // the model keeps its last answer, Codex, though that app no longer runs.
    const int looks = h.workspace.runningChecks;
    h.workspace.runningBundles.clear();
    h.scheduler.advance(10 * SourcesView::kClientCheckInterval);
    EXPECT_EQ(h.workspace.runningChecks, looks);
    EXPECT_EQ(h.model.runningClients(), (std::set<std::string>{"Codex"}));
}

TEST(SourcesView, APassedQuotaResetWakesTheModelOnlyWhileTheTabShows) {
    TabHarness h;
    AgentEvent codex = TabHarness::session("Codex", "1");
    codex.quota = {WindowLimit{.minutes = 300, .used = 40, .reset = testing::kTabNow + 30}};
    codex.quotaDate = testing::kTabNow - 60;
    h.model.update({codex});
    h.turn();
    SourcesView view(h.model, h.context);
    std::vector<Date> wakes;
    h.model.addObserver([&](const PanelModel::Changes& changes) {
        if (changes.contains(PanelField::displayTime)) wakes.push_back(h.model.displayTime());
    });

    // Hidden: nothing waits for the reset.
    h.scheduler.advance(40);
    h.turn();
    EXPECT_TRUE(wakes.empty());

    codex.quota[0].reset = h.clock.now() + 30;
    h.model.update({codex});
    h.turn();
    view.show();
    // Waiting 29 seconds and then 1 pins the wake to the reset itself: nothing a second early, one
    // wake when the 30 seconds are full.
    h.scheduler.advance(29);
    h.turn();
    EXPECT_TRUE(wakes.empty());
    h.scheduler.advance(1);
    h.turn();
    EXPECT_EQ(wakes, (std::vector<Date>{h.clock.now()}));

    // The new reset is set while the view is shown, and hide() has to end the wait for it: 60
    // seconds pass, twice the time needed, and the earlier wake remains the only one.
    codex.quota[0].reset = h.clock.now() + 30;
    h.model.update({codex});
    h.turn();
    view.hide();
    h.scheduler.advance(60);
    h.turn();
    EXPECT_EQ(wakes.size(), 1u);
}

}  // namespace
}  // namespace korvane
