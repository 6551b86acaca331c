// When the panel and the island show and hide, on fake time and fake windows.
#include "app/model/PanelBehaviour.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/model/ModelHarness.h"
#include "support/FakeEventMonitors.h"
#include "support/FakePanelWindow.h"
#include "support/FakeScreens.h"
#include "support/ScreenRectPrinter.h"
#include "support/SessionFixtures.h"

namespace korvane {

namespace {

using testing::FakeClock;
using testing::FakeEventMonitors;
using testing::FakePanelWindow;
using testing::FakeScreens;

// The harness starts its clock here, so an event dated kNow is current until a test advances time.
const Date kNow = dateFromUnix(1.76e9);

// The primary screen, 1920 × 1080 with a 32 px top bar, and one to its right.
const Screen kMain{1, {0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
// Starts at x = 1920, where the main screen ends. Its top bar is 27 high rather than 32, so a
// frame's y shows which screen it was placed on.
const Screen kRight{2, {1920, 0, 1280, 1024}, {1920, 27, 1280, 997}};
// On the main screen: the empty capsule and the panel hanging 6 below it.
const ScreenRect kIsland{939, 32, 42, 24};
// Centred on x = 960 like the island, with its top at 32 + 24 + 6 = 62. It reaches x = 1166 and y
// = 554, the edges the pointer tests below use.
const ScreenRect kPanel{754, 62, 412, 492};
const ScreenPoint kOnIsland{960, 44};
const ScreenPoint kOnPanel{960, 300};
// Halfway down the 6 px gap between the island's bottom at 56 and the panel's top at 62, so it
// lies in neither window.
const ScreenPoint kInCorridor{960, 59};
// On the main screen but outside both windows and the gap between them, so nothing about the
// pointer's position can keep the panel open.
const ScreenPoint kFarAway{100, 900};

// Source and project are the same for each session; tests tell sessions apart by id and phase.
AgentEvent session(std::string id, Phase phase, Date date) {
    AgentEvent e;
    e.source = "Codex";
    e.session = std::move(id);
    e.phase = phase;
    e.date = date;
    e.project = "/work/app";
    return e;
}

// An approval from Codex session `id`, created now.
Incoming request(const FakeClock& clock, std::string id) {
    return testing::approvalRequest(session(id, Phase::waiting, clock.now()), clock.now());
}

// The target is left at its default, which the tests use as a key for the panel; a test for
// another window overwrites it. Shortcuts such as Ctrl+C are told by key position, so those tests
// set `position` on the returned event as well.
LocalEvent keyPress(Key key, uint8_t modifiers = 0, TextFocus focus = TextFocus::none) {
    LocalEvent event;
    event.kind = LocalEvent::Kind::key;
    event.key = KeyEvent{key, KeyPosition::other, modifiers, {}, focus};
    return event;
}

// Relies on LocalEvent's defaults describing a click in the panel. If those defaults change, the
// tests that deliver this event no longer test a click.
LocalEvent click() {
    return LocalEvent{};
}

// Adds the window side to the model harness: fake windows, screens and event monitors, with a
// PanelBehaviour connecting them to the model. The constructor does the first layout and runs the
// posted work, so each test starts with the island placed (if it is on), the panel hidden and one
// entry in `placed`.
struct Harness : testing::ModelHarness {
    explicit Harness(bool island = true) : ModelHarness(kNow) {
        model.setIsland(island);
        // Built in the body because it needs the fakes below, which are members of this struct and
        // exist only once the base and the members are constructed.
        behaviour = std::make_unique<PanelBehaviour>(
            model, scheduler, clock, PanelBehaviour::Ports{panel, island_, screens, monitors});
        behaviour->onIslandPlaced = [this](const IslandPlacement& p) { placed.push_back(p); };
        behaviour->onTextEdit = [this](KeyAction a) { edits.push_back(a); };
        behaviour->layoutWindows(false);
        scheduler.runPosted();
    }

    // Queues an approval; the model pops the panel up for it.
    Uuid ask(std::string id = "a") {
        // The id is read from the message before it is handed over, so that the test can resolve
        // this request later. The reply callback reports success at once. The pop-up comes with
        // the model's posted announcement, so without runPosted() the panel would still be hidden
        // on return.
        Incoming message = request(clock, id);
        Uuid uuid = message.request->id;
        model.accept(message, [](std::string, std::function<void(bool)> done) { done(true); });
        scheduler.runPosted();
        return uuid;
    }
    void point(ScreenPoint at) { screens.movePointer(at); }

    FakePanelWindow panel;
    FakePanelWindow island_;
    FakeScreens screens{{kMain, kRight}};
    FakeEventMonitors monitors;
    // A pointer, so that the lifetime test can destroy it while the model and the fakes live on.
    // It is declared after the fakes, so it is also destroyed before them when the harness ends.
    std::unique_ptr<PanelBehaviour> behaviour;
    std::vector<IslandPlacement> placed;
    std::vector<KeyAction> edits;
};

// MARK: placement

TEST(PanelBehaviour, PlacesTheIslandOnceAndThePanelUnderIt) {
    Harness h;
    EXPECT_TRUE(h.island_.visible());
    EXPECT_EQ(h.island_.frame(), kIsland);
    EXPECT_FALSE(h.panel.visible());
    // The single placement comes from the harness's own first layout.
    ASSERT_EQ(h.placed.size(), 1u);

    h.behaviour->toggle();
    EXPECT_EQ(h.panel.frame(), kPanel);
    // Opening the panel brings the model's displayed time up to the clock.
    EXPECT_EQ(h.model.displayTime(), h.clock.now());
    // A layout that changes nothing sets no frame and rebuilds no island.
    const int changes = h.panel.frameChanges() + h.island_.frameChanges();
    h.behaviour->layoutWindows(false);
    EXPECT_EQ(h.panel.frameChanges() + h.island_.frameChanges(), changes);
    EXPECT_EQ(h.placed.size(), 1u);

    // Island off: the window goes and the panel hangs from the top of the visible area.
    h.model.setIsland(false);
    h.behaviour->layoutWindows(false);
    EXPECT_FALSE(h.island_.visible());
    EXPECT_FALSE(h.behaviour->islandPlacement());
    // With no island the 6 px gap is measured from the visible area itself: 32 + 6 = 38 instead of
    // 62. The panel stays centred, so x does not change.
    EXPECT_EQ(h.panel.frame(), (ScreenRect{754, 38, 412, 492}));
}

// An open panel follows the screens as they change: the island on the first screen, the panel
// under it, both re-placed at once and again at the re-check.
TEST(PanelBehaviour, OpenWindowsFollowEveryScreenLayout) {
    struct Row {
        const char* name;
        std::vector<Screen> screens;
        ScreenRect island;
        ScreenRect panel;
    };
    // The island is centred on the full screen and the panel on the same axis, then both are kept
    // inside the visible area. On the 1000 px screen the island is at 500 - 21 = 479. The panel
    // would start at 500 - 206 = 294 and end at 706, past the limit of 600 - 8 = 592, so it moves
    // to 592 - 412 = 180. On the 10 px screen the width 10 - 16 is negative and becomes 0, and the
    // island's right edge is held at 10, which gives x = 10 - 42 = -32.
    const Row rows[] = {
        {"unchanged", {kMain, kRight}, kIsland, kPanel},
        {"the primary screen removed", {kRight}, {2539, 27, 42, 24}, {2354, 57, 412, 492}},
        {"a visible area of 300 x 400",
         {Screen{1, {0, 0, 300, 432}, {0, 32, 300, 400}}},
         {129, 32, 42, 24},
         {8, 62, 284, 368}},
        {"a dock on the right: the panel stays 8 inside the visible area",
         {Screen{1, {0, 0, 1000, 800}, {0, 32, 600, 768}}},
         {479, 32, 42, 24},
         {180, 62, 412, 492}},
        {"a screen smaller than the margins: an empty panel, never a negative one",
         {Screen{1, {0, 0, 10, 20}, {0, 0, 10, 20}}},
         {-32, 0, 42, 24},
         {2, 30, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.behaviour->toggle();
        h.screens.change(row.screens);
        EXPECT_EQ(h.island_.frame(), row.island);
        EXPECT_EQ(h.panel.frame(), row.panel);
        // The first pair of checks covers the immediate layout. This pair shows that the delayed
        // one gives the same frames and does not hide the panel.
        h.scheduler.advance(PanelBehaviour::kRecheck);
        EXPECT_EQ(h.island_.frame(), row.island);
        EXPECT_EQ(h.panel.frame(), row.panel);
        EXPECT_TRUE(h.panel.visible());
    }
}

TEST(PanelBehaviour, NoScreenLeavesTheWindowsAlone) {
    Harness h;
    h.screens.change({});
    h.behaviour->toggle();
    // Zero changes means that even opening the panel gave it no frame. The island keeps the one it
    // had before the screens went away.
    EXPECT_EQ(h.panel.frameChanges(), 0);
    EXPECT_EQ(h.island_.frame(), kIsland);
}

TEST(PanelBehaviour, HotKeyOpensOnThePointersScreenUntilThatScreenGoes) {
    Harness h;
    h.model.setUsePointerScreen(true);
    // x = 2500 falls within the right screen, which spans 1920 to 3200, so the choice is display
    // 2.
    h.behaviour->toggleFromKeyboard({2500, 500});
    EXPECT_EQ(h.behaviour->keyboardDisplay(), 2u);
    EXPECT_TRUE(h.panel.focused());
    // Another screen than the island's: under its top bar.
    EXPECT_EQ(h.panel.frame(), (ScreenRect{2354, 33, 412, 492}));

    // The screen is unplugged: back under the island on the main screen, at once.
    h.screens.change({kMain});
    EXPECT_EQ(h.panel.frame(), kPanel);
    EXPECT_FALSE(h.behaviour->keyboardDisplay());

    // A pointer on no screen keeps the last choice; the setting off ignores the pointer.
    h.behaviour->hide();
    h.screens.change({kMain, kRight});
    h.model.setUsePointerScreen(false);
    // The pointer is on the right screen again, as in the first call. Only the setting differs, so
    // the panel goes under the island and no display is remembered.
    h.behaviour->toggleFromKeyboard({2500, 500});
    EXPECT_EQ(h.panel.frame(), kPanel);
    EXPECT_FALSE(h.behaviour->keyboardDisplay());
}

TEST(PanelBehaviour, ScreenChangesLayOutAgainAfterARecheckThatANewChangeRestarts) {
    const Screen wider{1, {0, 0, 2560, 1440}, {0, 32, 2560, 1408}};
    const ScreenRect widerIsland{1259, 32, 42, 24};
    Harness h;
    // Announces the same screen as before, so the immediate layout moves nothing; the announcement
    // is needed only to start the re-check. The wider screen is then swapped in silently, and only
    // a later layout can notice it.
    h.screens.change({kMain});
    h.screens.replace({wider});  // settles without a further notification
    h.scheduler.advance(0.2);
    h.screens.change({kMain});  // restarts the re-check
    h.screens.replace({wider});
    h.scheduler.advance(0.2);
    EXPECT_EQ(h.island_.frame(), kIsland);  // the first re-check was cancelled
    // This is 0.55 s after the first change and 0.35 s after the second. The first re-check would
    // have run by 0.4 s, so finding the old island there shows that it was cancelled. The re-check
    // then centres the island at 1280 - 21 = 1259, the second placement after the harness's own.
    h.scheduler.advance(0.15);
    EXPECT_EQ(h.island_.frame(), widerIsland);
    EXPECT_EQ(h.placed.size(), 2u);
}

// MARK: showing and hiding

TEST(PanelBehaviour, UserShowsAndHidesAndHidingResetsThePanel) {
    Harness h;
    h.behaviour->toggle();
    EXPECT_TRUE(h.panel.visible());
    EXPECT_TRUE(h.panel.focused());
    EXPECT_FALSE(h.behaviour->automaticPopup());

    // Pin and note are set so that the reset on hiding can be seen. The pin does not stop
    // toggle(): it holds back automatic hides and outside clicks, not a direct request to hide.
    h.model.setPinned(true);
    h.model.setNote(std::string("Открыта папка проекта"));
    h.behaviour->toggle();
    EXPECT_FALSE(h.panel.visible());
    EXPECT_FALSE(h.model.pinned());
    EXPECT_FALSE(h.model.note());

    // The island: a click opens focused, a second one hides.
    h.behaviour->islandClicked();
    EXPECT_TRUE(h.panel.focused());
    h.behaviour->islandClicked();
    EXPECT_FALSE(h.panel.visible());
    // The model asks to hide.
    h.behaviour->show(WindowFocus::keep);
    h.model.onHide();
    EXPECT_FALSE(h.panel.visible());
}

// The panel's states and what moves it between them: each row starts in a state, runs one
// event, and checks the state at once and 10 s later with the pointer far away.
enum class State { hidden, user, automatic, hover };

// Order matters. A hidden panel is `hidden` whatever the flags say, hover is asked before the
// automatic flag, and `user` is what remains when neither flag is set.
State stateOf(const Harness& h) {
    if (!h.panel.visible()) return State::hidden;
    if (h.behaviour->hoverOpened()) return State::hover;
    return h.behaviour->automaticPopup() ? State::automatic : State::user;
}

TEST(PanelBehaviour, TransitionsBetweenItsStates) {
    using Step = std::function<void(Harness&)>;
    // Indexed by the value of State, so the steps must stay in the enum's order: hidden, user,
    // automatic, hover. The hover step places the pointer before the enter event, because the
    // position is looked at again when the delay ends.
    const Step start[] = {
        [](Harness&) {},
        [](Harness& h) { h.behaviour->toggle(); },
        [](Harness& h) { h.model.onQuotaWarning(); },
        [](Harness& h) {
            h.point(kOnIsland);
            h.behaviour->pointerEntered(EventTarget::island);
            h.scheduler.advance(PanelBehaviour::kHoverOpen + 0.01);
        },
    };
    const Step statusItem = [](Harness& h) { h.behaviour->toggle(); };
    const Step islandClick = [](Harness& h) { h.behaviour->islandClicked(); };
    const Step hotKey = [](Harness& h) { h.behaviour->toggleFromKeyboard(kFarAway); };
    const Step reopen = [](Harness& h) { h.behaviour->show(WindowFocus::take); };
    const Step request = [](Harness& h) { h.ask(); };
    const Step alert = [](Harness& h) { h.model.onAlert(session("b", Phase::done, kNow)); };
    const Step warning = [](Harness& h) { h.model.onQuotaWarning(); };
    const Step clickInPanel = [](Harness& h) { h.monitors.deliver(click()); };
    const Step escape = [](Harness& h) { h.monitors.deliver(keyPress(Key::escape)); };
    const Step clickElsewhere = [](Harness& h) { h.monitors.pressOutside(kFarAway); };
    const Step modelHides = [](Harness& h) { h.model.onHide(); };
    // Moves the pointer first, since the checks that follow an exit go by where it is. Exits are
    // sent for both windows, so the step fits a pointer that was on either one.
    const Step pointerLeaves = [](Harness& h) {
        h.point(kFarAway);
        h.behaviour->pointerExited(EventTarget::island);
        h.behaviour->pointerExited(EventTarget::panel);
    };
    // `now` and `focused` are checked straight after the event, `later` after a further 10 s. That
    // is longer than the 5 s automatic hide, so `later` separates a panel that stays from one that
    // was only popped up.
    struct Row {
        const char* name;
        State from;
        Step event;
        State now;
        bool focused;
        State later;
    };
    const State hidden = State::hidden, user = State::user, automatic = State::automatic,
                hover = State::hover;
    const Row rows[] = {
        {"status item opens", hidden, statusItem, user, true, user},
        {"island click opens", hidden, islandClick, user, true, user},
        {"hot key opens", hidden, hotKey, user, true, user},
        {"reopen opens", hidden, reopen, user, true, user},
        {"a request pops up and stays while it waits", hidden, request, automatic, false,
         automatic},
        {"an alert pops up for 5 s", hidden, alert, automatic, false, hidden},
        {"a warning pops up for 5 s", hidden, warning, automatic, false, hidden},
        {"a click outside while hidden does nothing", hidden, clickElsewhere, hidden, false,
         hidden},
        {"a click in a pop-up makes it the user's", automatic, clickInPanel, user, false, user},
        {"a key in a pop-up hides it like any Escape", automatic, escape, hidden, false, hidden},
        {"status item hides a pop-up", automatic, statusItem, hidden, false, hidden},
        {"island click takes over a hovered panel", hover, islandClick, user, true, user},
        {"hot key takes over a hovered panel", hover, hotKey, user, true, user},
        {"a click in a hovered panel makes it the user's", hover, clickInPanel, user, false, user},
        {"leaving a hovered panel hides it", hover, pointerLeaves, hover, false, hidden},
        {"an alert leaves the user's panel open", user, alert, user, true, user},
        {"a request leaves the user's panel as it is", user, request, user, true, user},
        {"status item hides", user, statusItem, hidden, false, hidden},
        {"hot key hides", user, hotKey, hidden, false, hidden},
        {"Escape with an empty search hides", user, escape, hidden, false, hidden},
        {"a click in another application hides", user, clickElsewhere, hidden, false, hidden},
        {"a click in the panel never hides", user, clickInPanel, user, true, user},
        {"the model hides", user, modelHides, hidden, false, hidden},
        {"island click hides the user's panel", user, islandClick, hidden, false, hidden},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        start[static_cast<int>(row.from)](h);
        // Stops here if the starting step did not reach its state; the row would otherwise test a
        // different transition from the one it names.
        ASSERT_EQ(stateOf(h), row.from);
        row.event(h);
        EXPECT_EQ(stateOf(h), row.now);
        EXPECT_EQ(h.panel.focused(), row.focused);
        // Rows that start by hovering still have the pointer on the island. Moving it away removes
        // that reason to stay open, so what remains visible is held by the user or by a waiting
        // request.
        h.point(kFarAway);
        h.scheduler.advance(10);
        EXPECT_EQ(stateOf(h), row.later);
    }
}

TEST(PanelBehaviour, AutomaticHidesAndWhatKeepsThePanelOpen) {
    struct Row {
        const char* name;
        bool userOpened;
        bool pinned;
        ScreenPoint pointer;
        bool hidden;  // 5 s after the quota warning
    };
    const Row rows[] = {
        {"popped up: hides after 5 s", false, false, kFarAway, true},
        {"pinned: stays", false, true, kFarAway, false},
        {"pointer inside: stays", false, false, kOnPanel, false},
        {"opened by the user: warnings never close it", true, false, kFarAway, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        // Set before the pop-up, so the pointer already lies where the panel is about to appear.
        // No enter event is sent: the position alone must keep the panel open.
        h.point(row.pointer);
        if (row.userOpened) h.behaviour->toggle();
        h.model.onQuotaWarning();
        EXPECT_TRUE(h.panel.visible());
        EXPECT_EQ(h.panel.focused(), row.userOpened);  // a pop-up takes no focus
        // The pin comes after the warning has started the 5 s, so it must hold back a hide that is
        // already on its way.
        if (row.pinned) h.model.setPinned(true);
        // 4.9 s and then 5.1 s after the warning, just before and just after the hide is due.
        h.scheduler.advance(4.9);
        EXPECT_TRUE(h.panel.visible());
        h.scheduler.advance(0.2);
        EXPECT_EQ(!h.panel.visible(), row.hidden);
    }
}

TEST(PanelBehaviour, AlertsPopUpAndASecondOneRestartsTheHide) {
    Harness h;
    h.model.onAlert(session("a", Phase::done, kNow));
    EXPECT_TRUE(h.panel.visible());
    EXPECT_TRUE(h.behaviour->automaticPopup());
    h.scheduler.advance(3);
    // One activity notice may replace another, so the footer now shows the failure.
    h.model.onAlert(session("b", Phase::failed, kNow));
    ASSERT_TRUE(h.model.notice());
    EXPECT_EQ(std::get<PanelNotice::Activity>(h.model.notice()->kind).phase, Phase::failed);
    // 7.9 s after the first alert and 4.9 s after the second. The first alert's hide was due at 5
    // s, so a visible panel means the second alert restarted the count; it ends at 8 s.
    h.scheduler.advance(4.9);
    EXPECT_TRUE(h.panel.visible());
    h.scheduler.advance(0.2);
    EXPECT_FALSE(h.panel.visible());

    // A notice of another kind is not replaced, and nothing pops up.
    h.model.showNotice(PanelNotice{PanelNotice::Outcome::delivered, "Codex", ""});
    h.model.onAlert(session("c", Phase::done, kNow));
    EXPECT_FALSE(h.panel.visible());
    EXPECT_TRUE(std::holds_alternative<PanelNotice::Outcome>(h.model.notice()->kind));
}

TEST(PanelBehaviour, RequestsPopUpInReviewAndHideOnlyOnceAnswered) {
    Harness h;
    h.point(kFarAway);
    const Uuid id = h.ask();
    EXPECT_TRUE(h.panel.visible());
    EXPECT_FALSE(h.panel.focused());
    EXPECT_TRUE(h.model.requests().reviewing());

    // Alerts wait while a request does; the pointer leaving hides nothing.
    h.model.onAlert(session("b", Phase::done, kNow));
    EXPECT_FALSE(h.model.notice());
    h.behaviour->pointerExited(EventTarget::panel);
    h.scheduler.advance(10);
    EXPECT_TRUE(h.panel.visible());

    // More than 10 s have already passed with the request waiting. The 5 s count starts only now,
    // when nothing waits any more, and the review has ended by the time the panel is hidden.
    h.model.requests().resolve(id, std::nullopt);
    h.scheduler.runPosted();
    h.scheduler.advance(4.9);
    EXPECT_TRUE(h.panel.visible());
    h.scheduler.advance(0.2);
    EXPECT_FALSE(h.panel.visible());
    EXPECT_FALSE(h.model.requests().reviewing());
}

TEST(PanelBehaviour, ARequestLeavesAPanelTheUserOpenedAsItIs) {
    Harness h;
    h.behaviour->toggle();
    // Drops the calls made by toggle(), so an empty list below means that the request itself did
    // not touch the window at all.
    h.panel.clearCalls();
    const Uuid id = h.ask();
    EXPECT_TRUE(h.panel.calls().empty());
    EXPECT_FALSE(h.behaviour->automaticPopup());
    h.model.requests().resolve(id, std::nullopt);
    // Resolving the request must not start the 5 s hide either, because the panel did not open for
    // the request.
    h.scheduler.advance(10);
    EXPECT_TRUE(h.panel.visible());
}

TEST(PanelBehaviour, LeavingAPoppedUpPanelHidesItOneSecondLater) {
    Harness h;
    h.point(kFarAway);
    h.model.onQuotaWarning();
    h.behaviour->pointerExited(EventTarget::panel);  // a hide is already pending: kept
    h.scheduler.advance(5.1);
    EXPECT_FALSE(h.panel.visible());

    h.model.onQuotaWarning();
    h.scheduler.advance(5.1);  // hidden again; pop up once more and cancel its hide
    h.model.onQuotaWarning();
    // Any use of the panel, here scrolling, takes the pop-up over for the user. That also ends the
    // 5 s hide the warning has just started, so the panel is still open 10 s later.
    h.behaviour->localEvent(LocalEvent{LocalEvent::Kind::scroll, EventTarget::panel, {}});
    EXPECT_FALSE(h.behaviour->automaticPopup());  // now the user's
    h.scheduler.advance(10);
    EXPECT_TRUE(h.panel.visible());
    // Once the panel is the user's, the pointer leaving it no longer starts a hide.
    h.behaviour->pointerExited(EventTarget::panel);
    h.scheduler.advance(10);
    EXPECT_TRUE(h.panel.visible());
}

// MARK: hovering

TEST(PanelBehaviour, HoverOpensAfterARestAndClosesOutsideIslandPanelAndCorridor) {
    struct Row {
        const char* name;
        std::vector<ScreenPoint> path;  // one position per 0.25 s check after leaving
        bool open;
    };
    // The corridor fills the gap from y = 56 to 62. Its edges are tested at {939, 56}, the
    // island's lower left corner, and {1166, 62}, the panel's upper right corner, as 754 + 412 =
    // 1166. The point {700, 59} has the right height but lies left of the panel's edge at 754, so
    // it is outside.
    const Row rows[] = {
        {"pointer goes away", {kFarAway}, false},
        {"down the corridor into the panel", {kInCorridor, kInCorridor, kOnPanel}, true},
        {"down the corridor, then sideways out", {kInCorridor, kFarAway}, false},
        {"back onto the island", {kOnIsland}, true},
        {"corridor edges count", {{939, 56}, {1166, 62}, kOnPanel}, true},
        {"beside the corridor", {{700, 59}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.point(kOnIsland);
        h.behaviour->pointerEntered(EventTarget::island);
        // The panel is still hidden at 0.21 s and open at 0.23 s, which pins the hover delay to
        // that range.
        h.scheduler.advance(0.21);
        EXPECT_FALSE(h.panel.visible());
        h.scheduler.advance(0.02);
        ASSERT_TRUE(h.panel.visible());
        EXPECT_FALSE(h.panel.focused());
        EXPECT_TRUE(h.behaviour->hoverOpened());

        h.behaviour->pointerExited(EventTarget::island);
        // Each position is set before its 0.25 s passes, so the check at the end of that step sees
        // it. One position outside is enough to close the panel, even if the path began in the
        // corridor.
        for (ScreenPoint at : row.path) {
            h.point(at);
            h.scheduler.advance(0.25);
        }
        // Gives the repeated checks time to run again at the last position, so a panel that is
        // still open is there to stay.
        h.scheduler.advance(1);
        EXPECT_EQ(h.panel.visible(), row.open);
    }
}

TEST(PanelBehaviour, HoverOpensNothingWhenThePointerLeavesEarly) {
    Harness h;
    h.point(kOnIsland);
    h.behaviour->pointerEntered(EventTarget::island);
    h.scheduler.advance(0.1);
    // The exit comes at 0.1 s, before the hover delay is over, and cancels the opening.
    h.behaviour->pointerExited(EventTarget::island);
    h.scheduler.advance(1);
    EXPECT_FALSE(h.panel.visible());

    // The pointer slid off without an exit event: nothing opens either.
    h.behaviour->pointerEntered(EventTarget::island);
    // No exit is reported here, so the delay runs to its end. The pointer's position is then read
    // again, and since it is off the island the panel stays hidden.
    h.point(kFarAway);
    h.scheduler.advance(1);
    EXPECT_FALSE(h.panel.visible());
}

TEST(PanelBehaviour, AWideGapHasNoCorridor) {
    Harness h;
    h.point(kOnIsland);
    h.behaviour->pointerEntered(EventTarget::island);
    h.scheduler.advance(0.3);
    ASSERT_TRUE(h.behaviour->hoverOpened());
    // Set by hand after the panel has opened, because the layout itself leaves a gap of only 6.
    // The pointer at y = 70 then lies between the island's bottom at 56 and the panel's top at 81,
    // within both widths. Only the size of the gap keeps it from counting as a corridor.
    h.panel.setFrame({754, 81, 412, 492});  // 25 below the island
    h.behaviour->pointerExited(EventTarget::island);
    h.point({960, 70});
    h.scheduler.advance(0.25);
    EXPECT_FALSE(h.panel.visible());
}

TEST(PanelBehaviour, AHoverOpenedPanelStaysWhenPinnedWaitingOrTakenOver) {
    struct Row {
        const char* name;
        int change;  // 0 pinned, 1 request, 2 island click, 3 click in the panel
    };
    const Row rows[] = {
        {"pinned", 0}, {"request waits", 1}, {"island click", 2}, {"click in the panel", 3}};
    // Each change is made while the panel is open by hovering and before the pointer leaves. The
    // exit and the far position that follow would otherwise close it, as the hovering tests above
    // show.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.point(kOnIsland);
        h.behaviour->pointerEntered(EventTarget::island);
        h.scheduler.advance(0.3);
        ASSERT_TRUE(h.panel.visible());
        if (row.change == 0) h.model.setPinned(true);
        if (row.change == 1) h.ask();
        if (row.change == 2) h.behaviour->islandClicked();
        if (row.change == 3) {
            // Taking over the panel does not consume the click; it still passes on to the widget
            // under it.
            EXPECT_EQ(h.monitors.deliver(click()), EventDisposition::pass);
        }
        h.behaviour->pointerExited(EventTarget::island);
        h.point(kFarAway);
        h.scheduler.advance(1);
        EXPECT_TRUE(h.panel.visible());
    }
}

// MARK: clicks and keys

TEST(PanelBehaviour, ClicksOutsideHideAndClicksOnOurWindowsNever) {
    struct Row {
        const char* name;
        ScreenPoint at;
        bool pinned;
        bool hidden;
    };
    // The monitor reports each of these presses as outside, even those over our own windows, so
    // the decision must come from comparing the position with both frames. Edges count as inside:
    // {754, 62} is the panel's top left corner.
    const Row rows[] = {
        {"another application", kFarAway, false, true},
        {"another application, pinned", kFarAway, true, false},
        {"inside the panel", kOnPanel, false, false},
        {"on the panel's edge", {754, 62}, false, false},
        {"on the island", kOnIsland, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.behaviour->toggle();
        h.model.setPinned(row.pinned);
        h.monitors.pressOutside(row.at);
        EXPECT_EQ(!h.panel.visible(), row.hidden);
    }
    // Clicks inside the panel reach its widgets and never hide it.
    Harness h;
    h.behaviour->toggle();
    EXPECT_EQ(h.monitors.deliver(click()), EventDisposition::pass);
    EXPECT_TRUE(h.panel.visible());
}

// A tray host is another client: a click on its icon while the panel shows arrives as a
// press outside (which hides) and then as the item's activation, which must not reopen it.
TEST(PanelBehaviour, ATrayClickThatHidTheOpenPanelDoesNotReopenIt) {
    Harness h;
    h.behaviour->toggle();
    ASSERT_TRUE(h.panel.visible());
    h.monitors.pressOutside(kFarAway);
    // The toggle comes 0.1 s after the press that hid the panel and is taken as part of the same
    // click. At 1.1 s it counts as a new one. Only the clock is moved, not the scheduler, so no
    // timer runs in between.
    h.clock.advance(0.1);
    h.behaviour->toggle();
    EXPECT_FALSE(h.panel.visible());

    // The next click on the icon, later, opens it again.
    h.clock.advance(1);
    h.behaviour->toggle();
    EXPECT_TRUE(h.panel.visible());
    // A press outside with the panel already hidden does not swallow the next activation.
    h.behaviour->hide();
    // This press finds nothing to hide, so it must not be remembered. The toggle follows with no
    // time passed and still opens the panel.
    h.monitors.pressOutside(kFarAway);
    h.behaviour->toggle();
    EXPECT_TRUE(h.panel.visible());
}

TEST(PanelBehaviour, KeysActOnTheModelAndTheTextField) {
    Harness h;
    h.behaviour->toggle();
    h.model.setSearchText("deploy");
    // Escape does one thing at a time: with text in the search it only clears it, and the panel
    // stays open. The Escape near the end of this test finds the search empty and hides the panel.
    EXPECT_EQ(h.monitors.deliver(keyPress(Key::escape)), EventDisposition::swallow);
    EXPECT_EQ(h.model.searchText(), "");
    EXPECT_TRUE(h.panel.visible());

    // The key itself is `other`, so only the position tells that this is C. The action goes out
    // through onTextEdit, which the harness records in `edits`.
    LocalEvent copy = keyPress(Key::other, Modifier::control, TextFocus::text);
    copy.key.position = KeyPosition::c;
    EXPECT_EQ(h.monitors.deliver(copy), EventDisposition::swallow);
    EXPECT_EQ(h.edits, std::vector<KeyAction>{KeyAction::copy});

    // Starts on another tab, so that Ctrl+F has to bring the sessions tab back.
    h.model.setTab(PanelTab::usage);
    LocalEvent find = keyPress(Key::other, Modifier::control);
    find.key.position = KeyPosition::f;
    EXPECT_EQ(h.monitors.deliver(find), EventDisposition::swallow);
    EXPECT_EQ(h.model.tab(), PanelTab::sessions);

    // Keys of other windows, or of a hidden panel, pass untouched.
    LocalEvent elsewhere = keyPress(Key::escape);
    elsewhere.target = EventTarget::other;
    EXPECT_EQ(h.monitors.deliver(elsewhere), EventDisposition::pass);
    EXPECT_TRUE(h.panel.visible());

    EXPECT_EQ(h.monitors.deliver(keyPress(Key::escape)), EventDisposition::swallow);
    EXPECT_FALSE(h.panel.visible());
    // The same key that was swallowed a moment ago now passes, because the panel is hidden.
    EXPECT_EQ(h.monitors.deliver(keyPress(Key::escape)), EventDisposition::pass);
}

TEST(PanelBehaviour, ReviewKeysNeverAnswerAndEscapeEndsTheReview) {
    Harness h;
    h.ask();
    ASSERT_TRUE(h.model.requests().reviewing());
    // Both Enter keys are swallowed without answering, and Space is let through. The request is
    // still listed afterwards, so none of the three has resolved it.
    for (Key key : {Key::returnKey, Key::keypadEnter})
        EXPECT_EQ(h.monitors.deliver(keyPress(key)), EventDisposition::swallow);
    EXPECT_EQ(h.monitors.deliver(keyPress(Key::space)), EventDisposition::pass);
    EXPECT_EQ(h.model.requests().prompts().size(), 1u);
    EXPECT_TRUE(h.behaviour->automaticPopup());  // keys while reviewing keep the pop-up

    // Ends only the review: the panel stays open and the request keeps waiting for an answer.
    EXPECT_EQ(h.monitors.deliver(keyPress(Key::escape)), EventDisposition::swallow);
    EXPECT_FALSE(h.model.requests().reviewing());
    EXPECT_TRUE(h.panel.visible());
    EXPECT_EQ(h.model.requests().prompts().size(), 1u);
}

// MARK: lifetime

TEST(PanelBehaviour, GoneBehaviourLeavesMonitorsAndTimersInert) {
    Harness h;
    // Leaves a 5 s hide pending when the behaviour is destroyed.
    h.model.onQuotaWarning();
    h.point(kOnIsland);
    h.behaviour->pointerEntered(EventTarget::island);
    h.behaviour.reset();
    // Destroying the behaviour must remove its event monitors and its screen observer, as both
    // fakes outlive it.
    EXPECT_TRUE(h.monitors.removed());
    EXPECT_FALSE(h.screens.observed());
    h.model.onAlert(session("a", Phase::done, kNow));  // the model outlives it
    h.scheduler.advance(10);
    // Ten seconds is well past the pending hide. The panel is still visible because nothing is
    // left to act on that timer, and no timer remains that could call into the destroyed object.
    EXPECT_TRUE(h.panel.visible());
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
}

}  // namespace
}  // namespace korvane
