/*
 * Tests the whole panel against a real model on fake time. A test changes the model or triggers a
 * widget, calls turn so that the change is published, and then reads widgets found by their object
 * names. Input travels the other way: clicks and menu entries must end up in model fields or in
 * the callbacks of the model and the view. Besides the contents, the tests fix which header chip
 * and footer page win when several apply, the width of the narrowest panel, and that a refresh
 * keeps existing widgets and actions.
 */
#include "app/views/panel/PanelView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/views/common/AgentIcon.h"
#include "app/views/common/ElidedLabel.h"
#include "app/views/common/PulseMark.h"
#include "app/views/common/ToolButton.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/panel/Capsule.h"
#include "app/views/panel/MenuButton.h"
#include "app/views/panel/NoticeRow.h"
#include "app/views/panel/PanelFooter.h"
#include "app/views/panel/PanelHarness.h"

namespace korvane {
namespace {

using testing::PanelHarness;

// By name, then by type: the view classes carry no meta-object of their own, so findChild
// alone would take any widget of that name.
template <class T>
T* child(QWidget& root, const char* name) {
    T* found = dynamic_cast<T*>(root.findChild<QObject*>(QString::fromLatin1(name)));
    // ASSERT_TRUE needs a void function, so a miss is recorded here and null is returned to the
    // caller.
    EXPECT_TRUE(found) << name;
    return found;
}

// QAction has its own meta-object, so findChild can select by type without a cast. As above, a
// miss fails the test and returns null.
QAction* action(QWidget& root, const char* name) {
    QAction* found = root.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Gives a missing label a visible placeholder, so the comparison fails with a message instead of
// dereferencing null.
std::string text(QLabel* label) {
    return label ? label->text().toStdString() : std::string("<none>");
}

// The same value PanelHarness starts from, so sessions built before a panel exists still match its
// clock.
Date kPanelNowForWidth() {
    return testing::kPanelNow;
}

// The harness is declared before the view because the view is built from its model and context,
// and members are destroyed in reverse order. The panel is shown at once, since isVisible() is
// false for children of a hidden window.
struct Panel {
    Panel() : view(h.model, h.context) {
        view.resize(412, 492);
        view.show();
    }
    // Call it after a change to the model and before reading the widgets that follow from it.
    void turn() { h.turn(); }
    PanelFooter* footer() { return child<PanelFooter>(view, "panelFooter"); }

    PanelHarness h;
    PanelView view;
};

// Running and waiting sessions count as active, idle and done ones do not. An active session shows
// the worker, otherwise the pulse mark takes its place. At most one chip is visible: with two
// requests and one running session, the request chip shows 2 and the activity chip is hidden,
// while the worker stays.
TEST(PanelViewTest, HeaderMarkAndChipFollowActivityAndRequests) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Phase>> sessions;  // source, phase
        int requests;
        bool worker;
        const char* chip;  // "request", "activity" or ""
        const char* chipText;
    } cases[] = {
        {"nothing", {}, 0, false, "", ""},
        {"idle and done", {{"Codex", Phase::idle}, {"Kimi", Phase::done}}, 0, false, "", ""},
        {"one running", {{"Codex", Phase::running}}, 0, true, "activity", "Активно · 1"},
        {"running and waiting",
         {{"Codex", Phase::running}, {"Kimi", Phase::waiting}},
         0,
         true,
         "activity",
         "Активно · 2"},
        {"a request, nothing active", {}, 1, false, "request", "Запросы · 1"},
        {"requests win over activity",
         {{"Codex", Phase::running}},
         2,
         true,
         "request",
         "Запросы · 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        std::vector<AgentEvent> disk;
        // Numbers the sessions s0, s1 and so on, so that each has its own id.
        int n = 0;
        for (const auto& [source, phase] : c.sessions)
            disk.push_back(
                PanelHarness::session("s" + std::to_string(n++), phase, p.h.clock.now(), source));
        p.h.model.update(disk);
        for (int i = 0; i < c.requests; ++i)
            p.h.request("r" + std::to_string(i));
        p.turn();
        // A request's own session waits; here the header must see none.
        if (c.requests > 0 && c.sessions.empty()) p.h.model.indicator().setActivity({});

        EXPECT_EQ(child<PixelWorker>(p.view, "headerWorker")->isVisible(), c.worker);
        // The two marks share the header, so exactly one of them must be visible in each case.
        EXPECT_EQ(child<PulseMark>(p.view, "pulseMark")->isVisible(), !c.worker);
        auto* request = child<Capsule>(p.view, "requestChip");
        auto* activity = child<Capsule>(p.view, "activityChip");
        EXPECT_EQ(request->isVisible(), std::string(c.chip) == "request");
        EXPECT_EQ(activity->isVisible(), std::string(c.chip) == "activity");
        if (std::string(c.chip) == "request") {
            EXPECT_EQ(child<ElidedLabel>(p.view, "requestChipCount")->text().toStdString(),
                      c.chipText);
        } else if (std::string(c.chip) == "activity") {
            EXPECT_EQ(child<ElidedLabel>(p.view, "activityChipCount")->text().toStdString(),
                      c.chipText);
        }
    }
}

// Four sources are one more than the chip has icons for. The fourth must still be named in the
// tooltip and the accessible name.
TEST(PanelViewTest, ActivityChipShowsThreeIconsAndNamesEverySource) {
    Panel p;
    std::vector<AgentEvent> disk;
    for (const char* source : {"Codex", "Claude Code", "Kimi", "OpenCode"})
        disk.push_back(PanelHarness::session(source, Phase::running, p.h.clock.now(), source));
    p.h.model.update(disk);
    p.turn();

    auto* chip = child<Capsule>(p.view, "activityChip");
    const std::vector<std::string>& sources = p.h.model.activeSources();
    // Stops here on a wrong count, because the range of three and the index 3 below rely on four
    // entries.
    ASSERT_EQ(sources.size(), 4u);
    std::vector<std::string> shown;
    // Hidden icons are skipped, so the result holds what the user sees, in child order, and the
    // comparison also checks that order.
    for (QWidget* widget : chip->findChildren<QWidget*>())
        if (auto* icon = dynamic_cast<AgentIcon*>(widget); icon && icon->isVisible())
            shown.push_back(icon->source());
    EXPECT_EQ(shown, std::vector<std::string>(sources.begin(), sources.begin() + 3));
    std::string all;
    for (const std::string& source : sources)
        all += (all.empty() ? "" : ", ") + source;
    EXPECT_EQ(chip->accessibleName().toStdString(), "Активных сессий 4. " + all);
    EXPECT_TRUE(chip->toolTip().contains(QString::fromStdString(sources[3])));

    // Assistive technology meets the chip as one element: its name, none of its icons.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(chip);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->text(QAccessible::Name), chip->accessibleName());
    EXPECT_EQ(element->childCount(), 0);
    // The request chip stays a button.
    QAccessibleInterface* request =
        QAccessible::queryAccessibleInterface(child<Capsule>(p.view, "requestChip"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->role(), QAccessible::Button);
}

// The first request has 45 seconds. After 10 of them the second arrives, so the chip must show
// 0:35 for the older one and not 0:45 for the newer; 5 seconds later it shows 0:30.
TEST(PanelViewTest, RequestCountdownRunsToTheOldestDeadlineWhileShown) {
    Panel p;
    p.h.request("first");
    p.h.scheduler.advance(10);
    p.h.request("second");
    // Steps to the second request and leaves the review again. The countdown must follow the
    // nearest deadline, not the request last looked at, and it is hidden while the review is open.
    p.h.model.requests().review(std::nullopt);
    p.h.model.requests().next(1);  // the card shows the later request
    p.h.model.requests().endReview();
    p.turn();

    auto* countdown = child<QLabel>(p.view, "requestChipCountdown");
    EXPECT_EQ(text(countdown), "0:35");
    // The second ticker runs just while something needs it, here the visible countdown.
    EXPECT_TRUE(p.h.seconds.ticking());
    p.h.scheduler.advance(5);
    EXPECT_EQ(text(countdown), "0:30");

    // Nothing ticks for a hidden panel.
    p.view.hide();
    EXPECT_FALSE(p.h.seconds.ticking());
    p.view.show();
    EXPECT_TRUE(p.h.seconds.ticking());
}

// One chip works as a switch: the first click opens the review and turns the countdown into a way
// back, the second returns to the tabs. The clicks go through mouse events, so the chip has to
// accept them itself.
TEST(PanelViewTest, RequestChipOpensAndClosesTheReview) {
    Panel p;
    p.h.request("a");
    p.turn();
    auto* chip = child<Capsule>(p.view, "requestChip");
    EXPECT_TRUE(
        chip->toolTip().contains(QStringLiteral("Открыть запросы. Показан ближайший срок.")));

    QTest::mouseClick(chip, Qt::LeftButton);
    p.turn();
    EXPECT_TRUE(p.h.model.requests().reviewing());
    EXPECT_EQ(text(child<QLabel>(p.view, "requestChipBack")), "Назад");
    EXPECT_TRUE(child<QLabel>(p.view, "requestChipBack")->isVisible());
    EXPECT_FALSE(child<QLabel>(p.view, "requestChipCountdown")->isVisible());
    EXPECT_TRUE(chip->toolTip().contains(QStringLiteral("Вернуться к текущей вкладке")));
    // The tabs make room for the card and take no input while it shows.
    EXPECT_FALSE(child<QWidget>(p.view, "tabs")->isVisible());

    QTest::mouseClick(chip, Qt::LeftButton);
    p.turn();
    EXPECT_FALSE(p.h.model.requests().reviewing());
    EXPECT_TRUE(child<QWidget>(p.view, "tabs")->isVisible());
}

TEST(PanelViewTest, RequestCardTakesTheWholeTabAreaShownOrHidden) {
    // The hidden body's wrapped note must not shrink the card to its text, centred in the area.
    for (const bool presentation : {false, true}) {
        SCOPED_TRACE(presentation ? "hidden body" : "visible body");
        Panel p;
        // Must be set for the case before the card is built and measured: it decides whether the
        // request's body or the note in its place is shown.
        p.h.model.setPresentationMode(presentation);
        p.h.request("a");
        p.h.model.requests().review(std::nullopt);
        p.turn();
        // Confirms that the intended body is in use, so both variants of the card are really
        // measured.
        ASSERT_TRUE(child<QWidget>(p.view, presentation ? "requestHidden" : "requestScroll"));
        auto* card = child<QWidget>(p.view, "promptCard");
        EXPECT_EQ(card->height(), card->parentWidget()->height());
        EXPECT_EQ(card->width(), card->parentWidget()->width());
    }
}

// The order is notice, review, note, controls. With all three conditions set the notice is shown;
// without the notice the review covers the note; with none of them the controls remain.
TEST(PanelViewTest, FooterShowsTheFirstOfNoticeReviewNoteAndControls) {
    const struct {
        bool notice;
        bool reviewing;
        bool note;
        const char* page;
    } cases[] = {
        {false, false, false, "controls"}, {false, false, true, "note"},
        {false, true, true, "review"},     {true, true, true, "notice"},
        {true, false, false, "notice"},    {false, true, false, "review"},
    };
    for (const auto& c : cases) {
        Panel p;
        if (c.reviewing) {
            p.h.request("a");
            p.h.model.requests().review(std::nullopt);
        }
        if (c.note) p.h.model.setNote("Сессия скопирована");
        if (c.notice)
            p.h.model.showNotice(PanelNotice{PanelNotice::Outcome::delivered, "Codex", ""});
        p.turn();
        // On failure the message prints the three flags as digits, such as 011 for a review with a
        // note.
        EXPECT_EQ(p.footer()->page().toStdString(), c.page) << c.notice << c.reviewing << c.note;
    }
}

// Presentation mode is on, so the notice's detail must leave out the project taken from
// "/home/me/app" and keep the source and the hint. Both close buttons have to clear the model's
// value, since a notice hidden in the widget alone would return with the next refresh.
TEST(PanelViewTest, NoticeAndNoteCloseThroughTheModel) {
    Panel p;
    p.h.model.setPresentationMode(true);
    p.h.model.showNotice(PanelNotice{PanelNotice::Outcome::expired, "Codex", "/home/me/app"});
    p.turn();
    EXPECT_EQ(child<ElidedLabel>(p.view, "noticeDetail")->text().toStdString(),
              "Codex · Проверьте в агенте");
    child<ToolButton>(p.view, "closeNoticeButton")->click();
    p.turn();
    EXPECT_FALSE(p.h.model.notice());

    p.h.model.setNote("Команда скопирована");
    p.turn();
    EXPECT_EQ(child<ElidedLabel>(p.view, "noteText")->text().toStdString(), "Команда скопирована");
    child<ToolButton>(p.view, "closeNoteButton")->click();
    p.turn();
    EXPECT_FALSE(p.h.model.note());
    EXPECT_EQ(p.footer()->page().toStdString(), "controls");
}

// Choosing a tab removes a note that belongs to what was shown before. The footer's controls
// depend on the tab as well: usage shows the version, sessions shows the filter and the archive
// button.
TEST(PanelViewTest, TabButtonsSelectTheTabClearTheNoteAndSwapTheFooter) {
    Panel p;
    p.h.model.setNote("x");
    p.turn();
    QTest::mouseClick(child<QAbstractButton>(p.view, "tab.usage"), Qt::LeftButton);
    p.turn();
    EXPECT_EQ(p.h.model.tab(), PanelTab::usage);
    EXPECT_FALSE(p.h.model.note());
    EXPECT_TRUE(child<QAbstractButton>(p.view, "tab.usage")->isChecked());
    EXPECT_FALSE(child<QAbstractButton>(p.view, "tab.sessions")->isChecked());
    EXPECT_TRUE(child<ElidedLabel>(p.view, "versionLabel")->isVisible());
    // The project's version, whatever it is now.
    const std::string version = child<ElidedLabel>(p.view, "versionLabel")->text().toStdString();
    // rfind with position 0 tests for a prefix. The next two checks demand an actual version after
    // it: versionText falls back to "dev" when given an empty one, as the last line of this test
    // shows.
    EXPECT_EQ(version.rfind("Korvane ", 0), 0u) << version;
    EXPECT_NE(version, "Korvane dev");
    EXPECT_GT(version.size(), std::string("Korvane ").size());
    EXPECT_FALSE(child<MenuButton>(p.view, "filterMenu")->isVisible());

    QTest::mouseClick(child<QAbstractButton>(p.view, "tab.sessions"), Qt::LeftButton);
    p.turn();
    EXPECT_FALSE(child<ElidedLabel>(p.view, "versionLabel")->isVisible());
    EXPECT_TRUE(child<MenuButton>(p.view, "filterMenu")->isVisible());
    EXPECT_TRUE(child<ToolButton>(p.view, "archiveButton")->isVisible());
    EXPECT_EQ(versionText("").toStdString(), "Korvane dev");
}

// All entries are triggered in order on the same panel, so the cases build on each other: the
// first presentationMode turns the mode on and the second turns it off, and island goes on before
// its style is chosen. Each predicate reads the settings by reference, after the change.
TEST(PanelViewTest, SettingsEntriesWriteTheirModelFields) {
    Panel p;
    int placements = 0;
    p.h.model.onPlacement = [&] { ++placements; };
    const auto& s = p.h.model.settings();
    const struct {
        const char* action;
        std::function<bool()> holds;
    } cases[] = {
        {"presentationMode", [&] { return s.presentationMode(); }},
        {"presentationMode", [&] { return !s.presentationMode(); }},
        {"island", [&] { return s.island(); }},
        {"islandStyle.belowMenu", [&] { return s.islandStyle() == IslandStyle::belowMenu; }},
        {"shortcut.p", [&] { return s.shortcut() == PanelShortcut::p; }},
        {"shortcut.shiftSpace", [&] { return s.shortcut() == PanelShortcut::shiftSpace; }},
        {"usePointerScreen", [&] { return s.usePointerScreen(); }},
        {"quotaThreshold.20", [&] { return s.quotaThreshold() == 20; }},
        {"quotaThreshold.0", [&] { return s.quotaThreshold() == 0; }},
    };
    for (const auto& c : cases) {
        QAction* entry = action(p.view, c.action);
        ASSERT_TRUE(entry);
        entry->trigger();
        p.turn();
        EXPECT_TRUE(c.holds()) << c.action;
        // The chosen entry must also carry the tick. presentationMode is exempt because its second
        // trigger leaves it unticked.
        EXPECT_TRUE(entry->isChecked() || std::string(c.action) == "presentationMode") << c.action;
    }
    // The shortcut entries exclude each other: the later choice takes the tick from the earlier
    // one.
    EXPECT_TRUE(action(p.view, "shortcut.shiftSpace")->isChecked());
    EXPECT_FALSE(action(p.view, "shortcut.p")->isChecked());
    // The island went on once; the style choice moved the island too.
    EXPECT_EQ(placements, 2);
}

// Two separate conditions apply: the style menu as a whole needs the island switched on, and the
// standard and narrow styles also need a notch, which this screen lacks. Only the style below the
// menu can then be picked, and the tooltip gives the reason for the others.
TEST(PanelViewTest, IslandStyleChoiceIsOffWithTheIslandAndNotchStylesStayDisabled) {
    Panel p;
    auto* styles = child<QMenu>(p.view, "islandStyleMenu");
    EXPECT_FALSE(styles->isEnabled());
    // Readable while disabled: the stored style is ticked.
    EXPECT_TRUE(action(p.view, "islandStyle.standard")->isChecked());
    p.h.model.setIsland(true);
    p.turn();
    EXPECT_TRUE(styles->isEnabled());
    EXPECT_FALSE(action(p.view, "islandStyle.standard")->isEnabled());
    EXPECT_FALSE(action(p.view, "islandStyle.narrow")->isEnabled());
    EXPECT_EQ(action(p.view, "islandStyle.narrow")->toolTip().toStdString(), "Нет выреза экрана");
    EXPECT_TRUE(action(p.view, "islandStyle.belowMenu")->isEnabled());
    EXPECT_EQ(action(p.view, "islandStyle.belowMenu")->text().toStdString(), "Под верхней панелью");
}

// The tooltip gains the state of presentation mode, while the accessible name stays the same, so
// assistive technology keeps one stable name for the button.
TEST(PanelViewTest, PresentationModeSwapsTheGearAndItsTooltip) {
    Panel p;
    auto* menu = child<MenuButton>(p.view, "settingsMenu");
    EXPECT_EQ(menu->accessibleName().toStdString(), "Настройки панели");
    p.h.model.setPresentationMode(true);
    p.turn();
    EXPECT_TRUE(menu->toolTip().contains(
        QStringLiteral("Демонстрация экрана включена · Настройки панели")));
    EXPECT_EQ(menu->accessibleName().toStdString(), "Настройки панели");
}

// Five sessions give three sources: Codex occurs twice but is listed once, and the disabled Kimi
// is left out. The entries are sorted by name, not by the order of the sessions, after the entry
// for all agents.
TEST(PanelViewTest, FilterMenuListsEachShownSourceOnceInOrder) {
    Panel p;
    const Date now = p.h.clock.now();
    p.h.model.setDisabled({"Kimi"});
    p.h.model.update({PanelHarness::session("a", Phase::idle, now, "OpenCode"),
                      PanelHarness::session("b", Phase::idle, now, "Codex"),
                      PanelHarness::session("c", Phase::idle, now, "Codex"),
                      PanelHarness::session("d", Phase::idle, now, "Kimi"),
                      PanelHarness::session("e", Phase::idle, now, "R&D agent")});
    p.turn();
    QMenu* menu = child<MenuButton>(p.view, "filterMenu")->menu();
    QStringList entries;
    for (QAction* entry : menu->actions())
        entries << entry->text();
    // A menu text treats a single '&' as the mark of a shortcut letter, so it is doubled for
    // display. The action's object name and the filter value keep the source as it is.
    EXPECT_EQ(entries.join(u'|').toStdString(), "Все агенты|Codex|OpenCode|R&&D agent");

    action(p.view, "filter.R&D agent")->trigger();
    p.turn();
    EXPECT_EQ(p.h.model.filter(), std::optional<std::string>("R&D agent"));
    EXPECT_EQ(child<ElidedLabel>(p.view, "filterText")->text().toStdString(), "R&D agent");
    action(p.view, "filter.all")->trigger();
    p.turn();
    EXPECT_FALSE(p.h.model.filter());

    // A source that goes leaves the menu; the other entries stay the same objects.
    QAction* codex = action(p.view, "filter.Codex");
    p.h.model.update({PanelHarness::session("b", Phase::idle, now, "Codex")});
    p.turn();
    EXPECT_EQ(action(p.view, "filter.Codex"), codex);
    // Searches directly, since the action() helper would count the expected absence as a failure.
    EXPECT_FALSE(p.view.findChild<QAction*>(QStringLiteral("filter.OpenCode")));
}

// When the shortcut cannot be registered, its label gives way to a menu with the same choices as
// the settings. Both menus show one setting, so a choice in the footer must also move the tick in
// the settings menu.
TEST(PanelViewTest, UnavailableShortcutOffersTheChoiceInTheFooter) {
    Panel p;
    auto* label = child<QLabel>(p.view, "shortcutLabel");
    auto* menu = child<MenuButton>(p.view, "shortcutUnavailableMenu");
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(text(label), "Ctrl+Alt+Space");
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("Открыть или закрыть панель")));
    EXPECT_FALSE(menu->isVisible());

    p.h.model.setShortcutUnavailable(true);
    p.turn();
    EXPECT_FALSE(label->isVisible());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->accessibleName().toStdString(), "Сменить клавиши");
    EXPECT_TRUE(menu->toolTip().contains(QStringLiteral("Сочетание недоступно. Выберите другое.")));
    QStringList entries;
    for (QAction* entry : menu->menu()->actions())
        entries << entry->text();
    EXPECT_EQ(entries.join(u'|').toStdString(), "Ctrl+Alt+Space|Ctrl+Alt+P|Ctrl+Shift+Space");
    EXPECT_TRUE(action(p.view, "unavailableShortcut.space")->isChecked());

    // Counts from here on, so a single choice must cause exactly one new registration.
    int reRegistered = 0;
    p.h.model.onShortcutChanged = [&] { ++reRegistered; };
    action(p.view, "unavailableShortcut.p")->trigger();
    p.turn();
    EXPECT_EQ(p.h.model.settings().shortcut(), PanelShortcut::p);
    EXPECT_EQ(reRegistered, 1);
    EXPECT_TRUE(action(p.view, "shortcut.p")->isChecked());

    // The tooltip now explains that global keys are missing altogether, because under Wayland
    // another combination would not help.
    p.h.model.setGlobalKeysUnsupported(true);
    p.turn();
    EXPECT_TRUE(
        menu->toolTip().contains(QStringLiteral("Глобальные клавиши недоступны в Wayland.")));
}

// Hiding and refreshing leave through callbacks of the model, quitting through one of the view
// itself. Pinning and the archive are states of the model, and the buttons show them after the
// next turn.
TEST(PanelViewTest, ButtonsReachTheModelAndItsCallbacks) {
    Panel p;
    int hidden = 0, refreshed = 0, quit = 0;
    p.h.model.onHide = [&] { ++hidden; };
    p.h.model.onRefresh = [&] { ++refreshed; };
    p.view.onQuit = [&] { ++quit; };

    auto* pin = child<ToolButton>(p.view, "pinButton");
    pin->click();
    p.turn();
    EXPECT_TRUE(p.h.model.pinned());
    // Once pinned, the button shows the filled symbol and is named after what the next click does,
    // which is to unpin.
    EXPECT_TRUE(pin->active());
    EXPECT_EQ(pin->symbol(), Glyph::pinFill);
    EXPECT_EQ(pin->accessibleName().toStdString(), "Открепить");

    auto* archive = child<ToolButton>(p.view, "archiveButton");
    archive->click();
    p.turn();
    EXPECT_TRUE(p.h.model.showArchive());
    EXPECT_EQ(archive->symbol(), Glyph::archiveboxFill);

    // No turn is needed before the counters are read: these three callbacks run during the click
    // or trigger.
    child<ToolButton>(p.view, "hideButton")->click();
    child<ToolButton>(p.view, "refreshButton")->click();
    action(p.view, "quit")->trigger();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(quit, 1);
}

// Each case makes some row as wide as it gets, and the minimum width of the rows is measured
// instead of resizing the panel. A row whose minimum exceeds 284 would force the panel wider or be
// cut off.
TEST(PanelViewTest, FitsTheNarrowestPanelInItsWidestStates) {
    // A small screen gives a panel 284 wide; the panel's own rows must still fit in it.
    const int kNarrowest = 284;
    const Date now = kPanelNowForWidth();
    const struct {
        const char* name;
        std::function<void(PanelHarness&)> set;
    } cases[] = {
        {"many requests",
         [](PanelHarness& h) {
             // 120 requests give the chip a count of three digits.
             for (int i = 0; i < 120; ++i)
                 h.request("r" + std::to_string(i));
         }},
        {"reviewing",
         [](PanelHarness& h) {
             h.request("r");
             h.model.requests().review(std::nullopt);
         }},
        {"active sources and a long filter",
         [now](PanelHarness& h) {
             std::vector<AgentEvent> disk;
             for (const char* source : {"Codex", "Kimi", "OpenCode", "DeepSeek Harness"})
                 disk.push_back(PanelHarness::session(source, Phase::running, now, source));
             h.model.update(disk);
             // The filter names a source that has no session, and its long name must be elided
             // rather than widen the footer. The shortcut chosen next has the longest label of the
             // three.
             h.model.setFilter("DeepSeek Harness with a very long custom agent name");
             h.model.setShortcut(PanelShortcut::shiftSpace);
         }},
        {"unavailable shortcut", [](PanelHarness& h) { h.model.setShortcutUnavailable(true); }},
    };
    for (const auto& c : cases) {
        Panel p;
        c.set(p.h);
        p.turn();
        // Layout changes arrive as posted events, so they are processed before the size hints are
        // read.
        QApplication::processEvents();
        // The header, the tab bar and the footer; the tabs' content and the request card
        // are sized by their own views.
        for (const char* part : {"panelHeader", "tabBar", "panelFooter"})
            EXPECT_LE(child<QWidget>(p.view, part)->minimumSizeHint().width() +
                          (std::string(part) == "tabBar" ? 30 : 0),
                      kNarrowest)
                << c.name << " " << part;
    }
}

// Widgets are updated in place on a refresh. If they were created anew, the pointer would no
// longer hover over the button, an open menu would close and the pointers kept here would be
// stale.
TEST(PanelViewTest, ARefreshKeepsWidgetsHoverAndAnOpenMenu) {
    Panel p;
    auto* pin = child<ToolButton>(p.view, "pinButton");
    // Sent by hand, because the test has no pointer that moves onto the button.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(pin, &enter);
    ASSERT_TRUE(pin->hovering());
    QMenu* menu = child<MenuButton>(p.view, "settingsMenu")->menu();
    // The click returns with the menu still open, so the test can go on changing the model beneath
    // it.
    child<MenuButton>(p.view, "settingsMenu")->click();
    ASSERT_TRUE(menu->isVisible());
    QAction* island = action(p.view, "island");

    // Touches a button, a menu entry and the session list in one turn, so the refresh reaches the
    // header, the open menu and the activity chip together.
    p.h.model.setPinned(true);
    p.h.model.setIsland(true);
    p.h.model.update({PanelHarness::session("a", Phase::running, p.h.clock.now())});
    p.turn();
    EXPECT_EQ(child<ToolButton>(p.view, "pinButton"), pin);
    EXPECT_TRUE(pin->hovering());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(action(p.view, "island"), island);
    EXPECT_TRUE(island->isChecked());
    // An open popup takes the mouse and keyboard input of the application, so it is closed before
    // the test ends.
    menu->hide();
}

}  // namespace
}  // namespace korvane
