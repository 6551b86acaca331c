/*
 * Runs a real PanelController on fake ports and checks what reaches the tray, the panel, the
 * model, the hot key and the socket. Rig wires the controller up, FakeReader answers its disk
 * reads from a Disk shared with the test, and Journal records the order of the shutdown steps.
 * With the fake scheduler, posted work runs when a test calls runPosted or advance, so launch is
 * followed by runPosted before anything is checked. The quit test uses a real event loop and a
 * worker thread instead, and pumps the loop until a condition holds.
 */
#include "app/shell/PanelController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/shell/BoundedWorker.h"
#include "app/shell/TestSeam.h"
#include "bridge/LocalRelayHarness.h"
#include "platform/EventLoop.h"
#include "support/FakeEventMonitors.h"
#include "support/FakeHotKey.h"
#include "support/FakePanelWindow.h"
#include "support/FakeScheduler.h"
#include "support/FakeScreens.h"
#include "support/FakeStatusItem.h"
#include "support/FakeTransport.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureHome.h"
#include "support/InMemoryVault.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeHotKey;
using testing::FakeScheduler;
using testing::FixtureHome;
using testing::pumpUntil;

const Date kNow = dateFromUnix(1.76e9);
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kP = 0x70;
constexpr HotKey::Modifiers kCtrlAlt = HotKey::kControl | HotKey::kAlt;

AgentEvent session(std::string id, Phase phase, Date date) {
    return testing::sessionEvent(std::move(id), phase, date);
}

// The disk as the fake reader tells it; a read may be held until the test lets it go.
struct Disk {
    // Guards the fields below when reads run on a worker thread, as in the quit test. Tests on the
    // inline worker touch sessions and reads without it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AgentEvent> sessions;
    // Gets one entry for each snapshot, in order, so a test can count the reads and tell forced
    // ones from plain ones.
    std::vector<Force> reads;
    bool holdNext = false;  // the next read waits for `letGo`
    bool held = false;      // a read waits now
    bool letGo = false;

    // Blocks until a read is parked inside snapshot. held and letGo are never set back to false,
    // so one Disk serves a single hold.
    void waitHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    // letGo changes under the mutex, so a reader that has just tested it and is about to wait
    // cannot miss the notification.
    void release() {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    }
};

class FakeReader final : public DiskReading {
  public:
    // Ownership of the Disk is shared because an abandoned read may still be using it when the Rig
    // goes away.
    explicit FakeReader(std::shared_ptr<Disk> disk) : m_disk(std::move(disk)) {}
    // The changes and the set of sources are ignored: a read returns the whole sessions list as it
    // stands when the read ends, not when it began.
    Result snapshot(const SourceChanges&, const std::set<std::string>&, Force force) override {
        std::unique_lock lock(m_disk->mutex);
        m_disk->reads.push_back(force);
        // exchange clears the flag as it tests it, so just this one read is held and later ones
        // pass. Waiting on the condition variable gives up the mutex, which is what lets waitHeld
        // and release take it meanwhile.
        if (std::exchange(m_disk->holdNext, false)) {
            m_disk->held = true;
            m_disk->changed.notify_all();
            m_disk->changed.wait(lock, [&] { return m_disk->letGo; });
        }
        Result result;
        result.events = m_disk->sessions;
        // Diagnostics come with forced reads alone, such as the one at launch; a plain read leaves
        // them at their default.
        if (force == Force::yes) result.diagnostics = AgentDiagnostics{};
        return result;
    }

  private:
    std::shared_ptr<Disk> m_disk;
};

// What the quit path leaves behind, in the order it happened.
struct Journal {
    std::vector<std::string> steps;
    std::string socket;
    // lstat examines the path itself without following a symbolic link. Any failure of the call
    // counts as the socket being gone.
    bool socketThere() const {
        struct stat st {};
        return ::lstat(socket.c_str(), &st) == 0;
    }
};

// A Codex app-server read that never answers; stopping it is recorded.
CodexLimitChecks::Read codexReadInto(Journal& journal, int& started) {
    // The handle is a shared_ptr that holds a null pointer but has a deleter of its own, which
    // runs when the last owner drops it even though the pointer is null. Dropping the handle thus
    // counts as stopping the read. Journal and counter are captured by reference, so both must
    // outlive whoever holds the handle.
    return [&journal, &started](CodexLimits::Completion) -> CodexLimitChecks::Running {
        ++started;
        return std::shared_ptr<void>(nullptr, [&journal](void*) {
            // The socket is looked up at the moment of stopping, so the text of the step tells
            // whether the socket was removed before or after it.
            journal.steps.push_back(std::string("codex stopped, socket ") +
                                    (journal.socketThere() ? "there" : "gone"));
        });
    };
}

// With none, the Rig passes a null hot key, which stands for a session without global keys.
enum class Hot { fake, none };

// A controller on fake ports, on the scheduler and clock a test gives it.
struct Rig {
    Rig(Scheduler& scheduler, const Clock& clock, std::unique_ptr<SerialWorker> worker,
        Hot hot = Hot::fake)
        : disk(std::make_shared<Disk>()) {
        EXPECT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
        journal.socket = runtime.path() + "/Korvane-test.sock";
        // The dependencies refer to members of this Rig and onIcons captures this, so a Rig must
        // stay where it was built. The null fileEvents leaves the controller without a file
        // watcher, and so dependent on its timed scans.
        controller = std::make_unique<PanelController>(PanelController::Dependencies{
            .scheduler = scheduler,
            .clock = clock,
            .defaults = &defaults,
            .statusItem = item,
            .panel = panel,
            .island = island,
            .screens = screens,
            .monitors = monitors,
            .workspace = workspace,
            .hotKey = hot == Hot::fake ? &hotKey : nullptr,
            .home = home.path(),
            .socketPath = journal.socket,
            .diskWorker = std::move(worker),
            .reader = std::make_unique<FakeReader>(disk),
            .fileEvents = nullptr,
            .codexRead = codexReadInto(journal, codexReads),
            .subscriptions = SubscriptionMonitor::create(
                scheduler, clock, &defaults, std::make_shared<testing::InMemoryVault>(scheduler),
                std::make_shared<testing::FakeTransport>()),
            .iconFile = [](const std::string& icon) -> std::optional<std::string> {
                return "/icons/" + icon + ".png";
            },
            .onIcons = [this](const std::map<std::string, std::string>& given) { icons = given; }});
    }

    PanelModel& model() { return controller->model(); }

    FixtureHome home;
    FixtureHome runtime;
    MemoryDefaults defaults;
    testing::FakeStatusItem item;
    testing::FakePanelWindow panel;
    testing::FakePanelWindow island;
    // One screen of 1920 by 1080 whose top 28 rows are not available to windows: 28 + 1052 = 1080.
    testing::FakeScreens screens{
        {Screen{.number = 1, .frame = {0, 0, 1920, 1080}, .available = {0, 28, 1920, 1052}}}};
    testing::FakeEventMonitors monitors;
    testing::FakeWorkspace workspace;
    FakeHotKey hotKey;
    Journal journal;
    int codexReads = 0;
    std::map<std::string, std::string> icons;
    std::shared_ptr<Disk> disk;
    // Declared last so that it is destroyed first. Its dependencies point at the members above,
    // and dropping its Codex handle writes to journal.
    std::unique_ptr<PanelController> controller;
};

TEST(PanelController, TheTrayTitleCountsSessionsAndMarksRequests) {
    struct Row {
        const char* name;
        IslandActivity activity;
        bool request;
        bool island;
        std::string title;
    };
    // The number is running plus waiting, so 3 and 1 give 4. A request replaces the number with an
    // exclamation mark, and island mode empties the title even while a request is queued.
    const Row rows[] = {
        {"nothing running", {}, false, false, ""},
        {"two waiting", {.running = 0, .waiting = 2}, false, false, " 2"},
        {"running and waiting add up", {.running = 3, .waiting = 1}, false, false, " 4"},
        {"unread alone counts nothing", {.unread = true}, false, false, ""},
        {"a request", {.running = 1}, true, false, " !"},
        {"island mode", {.running = 2}, true, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(statusTitle(row.activity, row.request, row.island), row.title);
    }
    // The tooltip puts the title on a second line without its leading space; an empty title adds
    // no line at all.
    EXPECT_EQ(statusToolTip(" 2", "Korvane  Ctrl+Alt+Space"), "Korvane  Ctrl+Alt+Space\n2");
    EXPECT_EQ(statusToolTip(" !", "Korvane  Ctrl+Alt+P"), "Korvane  Ctrl+Alt+P\n!");
    EXPECT_EQ(statusToolTip("", "Korvane  Ctrl+Alt+P"), "Korvane  Ctrl+Alt+P");
}

TEST(PanelController, LaunchStartsEverythingAndOpensThePanelUnfocused) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>());
    rig.disk->sessions = {session("a", Phase::running, kNow - 5),
                          session("b", Phase::waiting, kNow - 9)};
    rig.controller->launch();
    scheduler.runPosted();

    // One forced read of everything at launch.
    ASSERT_EQ(rig.disk->reads.size(), 1u);
    EXPECT_EQ(rig.disk->reads[0], Force::yes);
    EXPECT_EQ(rig.model().sessions().size(), 2u);
    EXPECT_TRUE(rig.model().relayAvailable());
    EXPECT_TRUE(rig.journal.socketThere());
    EXPECT_TRUE(rig.item.shown());
    // One running and one waiting session make 1 + 1 = 2.
    EXPECT_EQ(rig.item.title(), " 2");
    EXPECT_EQ(rig.item.toolTip(), "Korvane  Ctrl+Alt+Space\n2");
    ASSERT_EQ(rig.hotKey.grabs().size(), 1u);
    EXPECT_EQ(rig.hotKey.grabs()[0], (FakeHotKey::Grab{kSpace, kCtrlAlt}));
    EXPECT_FALSE(rig.model().shortcutUnavailable());
    EXPECT_TRUE(rig.panel.visible());
    EXPECT_FALSE(rig.panel.focused());
    // Without a watcher the pipeline scans every 5 s.
    EXPECT_FALSE(rig.controller->watching());
    // A step of 6.5 s passes the scan due after 5 s but not the one after 10 s, so exactly one
    // read joins the one from launch.
    scheduler.advance(6.5);
    EXPECT_EQ(rig.disk->reads.size(), 2u);

    // The tray's click and menu reach the panel; its quit asks the app to leave.
    rig.item.click();
    // The panel was open from launch, so the click hides it. Choosing Open then shows it with the
    // focus that launch did not give it.
    EXPECT_FALSE(rig.panel.visible());
    rig.item.chooseOpen();
    EXPECT_TRUE(rig.panel.focused());
    bool quitChosen = false;
    rig.controller->onQuitChosen = [&] { quitChosen = true; };
    rig.item.chooseQuit();
    EXPECT_TRUE(quitChosen);

    // The title follows the sessions as reads bring them.
    rig.disk->sessions = {session("a", Phase::idle, kNow)};
    rig.controller->refresh();
    scheduler.runPosted();
    EXPECT_EQ(rig.item.title(), "");
    EXPECT_EQ(rig.item.toolTip(), "Korvane  Ctrl+Alt+Space");
}

TEST(PanelController, TheHotKeyStateReachesTheModelAndTheTooltip) {
    struct Row {
        const char* name;
        Hot hot;
        std::optional<HotKey::Status> refusal;
        bool unavailable;
        std::string toolTip;
    };
    // Both failures mark the shortcut unavailable, but their tooltips differ: a refused grab asks
    // the user to choose another combination in the panel settings, while a missing hot key says
    // that global keys do not work under Wayland.
    const Row rows[] = {
        {"held", Hot::fake, std::nullopt, false, "Korvane  Ctrl+Alt+Space"},
        {"taken by another client", Hot::fake, HotKey::Status::taken, true,
         "Korvane · Выберите сочетание в настройках панели"},
        {"a Wayland session has none", Hot::none, std::nullopt, true,
         "Korvane · Глобальные клавиши недоступны в Wayland."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeClock clock{kNow};
        FakeScheduler scheduler{clock};
        Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>(), row.hot);
        // The refusal has to be in place before launch, because launch makes the first grab.
        if (row.refusal) rig.hotKey.refuse(kSpace, kCtrlAlt, *row.refusal);
        rig.controller->launch();
        scheduler.runPosted();
        EXPECT_EQ(rig.model().shortcutUnavailable(), row.unavailable);
        EXPECT_EQ(rig.item.toolTip(), row.toolTip);
    }

    // A new shortcut is grabbed at once, and its press toggles the panel.
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>());
    rig.controller->launch();
    scheduler.runPosted();
    rig.model().setShortcut(PanelShortcut::p);
    scheduler.runPosted();
    // The first entry is the grab of Space made at launch, so the one for P is at index 1.
    ASSERT_EQ(rig.hotKey.grabs().size(), 2u);
    EXPECT_EQ(rig.hotKey.grabs()[1], (FakeHotKey::Grab{kP, kCtrlAlt}));
    EXPECT_EQ(rig.item.toolTip(), "Korvane  Ctrl+Alt+P");
    ASSERT_TRUE(rig.panel.visible());
    // Launch left the panel open, so the first press hides it and the second brings it back
    // focused.
    EXPECT_TRUE(rig.hotKey.press());
    EXPECT_FALSE(rig.panel.visible());
    EXPECT_TRUE(rig.hotKey.press());
    EXPECT_TRUE(rig.panel.focused());
}

TEST(PanelController, ARelayThatCannotStartMarksTheChannelUnavailable) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>());
    // Another instance holds the socket.
    LocalRelay other(rig.journal.socket, scheduler, clock);
    // Started before launch, so that the controller finds the socket path already in use when it
    // tries to start its own relay.
    ASSERT_TRUE(other.start([](Incoming, RelayReply reply) { reply({}, [](bool) {}); }));
    rig.controller->launch();
    scheduler.runPosted();
    EXPECT_FALSE(rig.model().relayAvailable());
    EXPECT_EQ(rig.model().note(), std::string(kRelayUnavailableNote));
    // Hiding the panel keeps the note while the channel is down.
    rig.controller->behaviour().hide();
    EXPECT_EQ(rig.model().note(), std::string(kRelayUnavailableNote));
    // The other instance's socket stays where it was.
    rig.controller.reset();
    EXPECT_TRUE(rig.journal.socketThere());
}

TEST(PanelController, DesktopClientsAreLookedUpByBundle) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>());
    const auto& bundles = AgentDiagnostics::desktopBundles();
    // Asserted first because at() throws for a missing key. Taking the bundle names from this map
    // keeps the fake workspace in step with the names the controller looks up.
    ASSERT_TRUE(bundles.contains("Kimi"));
    ASSERT_TRUE(bundles.contains("MiniMax Code"));
    DesktopApp kimi;
    kimi.id = "kimi.desktop";
    kimi.icon = "kimi";
    DesktopApp minimax;
    // This entry gets no icon, so MiniMax Code counts as installed but is absent from the icons
    // map. Kimi's icon name goes through iconFile and comes out as /icons/kimi.png.
    minimax.id = "minimax.desktop";
    rig.workspace.installed[bundles.at("Kimi")] = kimi;
    rig.workspace.installed[bundles.at("MiniMax Code")] = minimax;
    rig.workspace.runningBundles = {bundles.at("Kimi")};
    rig.controller->launch();
    scheduler.runPosted();
    EXPECT_EQ(rig.model().installedClients(), (std::set<std::string>{"Kimi", "MiniMax Code"}));
    EXPECT_EQ(rig.model().runningClients(), (std::set<std::string>{"Kimi"}));
    // Only an entry with an icon gives a picture.
    EXPECT_EQ(rig.icons, (std::map<std::string, std::string>{{"Kimi", "/icons/kimi.png"}}));

    // Every refresh looks again.
    rig.workspace.runningBundles.clear();
    // Clearing runningBundles changes nothing in the model by itself; the new state arrives with
    // this refresh.
    rig.controller->refresh();
    scheduler.runPosted();
    EXPECT_TRUE(rig.model().runningClients().empty());
}

// The whole quit path against a real relay and a hook waiting for its answer: the hook is
// handed back before the socket goes, the Codex child is stopped after that, and a read stuck
// on the disk worker does not hold quit beyond the worker's bound.
// The loop an abandoned read still posts into (atomic, so the store is never optimised away).
std::atomic<EventLoop*> g_keptLoop{nullptr};

TEST(PanelController, QuitReleasesHooksRemovesTheSocketStopsCodexAndWaitsABoundedTime) {
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    ASSERT_TRUE(loop);
    SystemClock clock;
    // The small bound of 0.2 limits how long the read left hanging below can delay the quit.
    Rig rig(*loop, clock, std::make_unique<BoundedWorker>(0.2));
    rig.controller->launch();
    // The launch's forced read is full: it starts the Codex limits read.
    ASSERT_TRUE(pumpUntil(*loop, [&] { return !rig.model().loadingSessions(); }));
    // A started read means that there is a handle to drop on quit; without it the journal could
    // not get its Codex step.
    ASSERT_EQ(rig.codexReads, 1);

    // An interactive hook waits for its answer.
    const std::string payload = writeJson(Json{{"session_id", "s-1"},
                                               {"hook_event_name", "PermissionRequest"},
                                               {"cwd", "/work/app"},
                                               {"tool_name", "Bash"},
                                               {"tool_input", {{"command", "ls"}}},
                                               {"tool_use_id", "call-1"}});
    // send waits for the relay's answer, and the relay is served by the loop this thread pumps.
    // The client therefore needs a thread of its own, or neither side could go on.
    auto hook = std::async(std::launch::async, [&] {
        LocalRelay client(rig.journal.socket);
        return client.send(payload, "claude", Interactive::yes);
    });
    ASSERT_TRUE(pumpUntil(*loop, [&] { return !rig.model().requests().prompts().empty(); }));
    // The earlier handler is kept and called from the new one, so the model's users still get
    // their notice. The step is recorded first, which catches the socket's state before that
    // handler can change it.
    auto finished = rig.model().onRequestsFinished;
    rig.model().onRequestsFinished = [&] {
        rig.journal.steps.push_back(std::string("hooks released, socket ") +
                                    (rig.journal.socketThere() ? "there" : "gone"));
        if (finished) finished();
    };

    // A read that hangs on the disk.
    {
        // The worker thread reads this flag in snapshot, so it is set under the same mutex.
        std::lock_guard lock(rig.disk->mutex);
        rig.disk->holdNext = true;
    }
    rig.controller->refresh();
    // Returns once the worker is inside the held snapshot. This makes sure that quit meets a read
    // already under way, not one still waiting to begin.
    rig.disk->waitHeld();

    rig.controller->quit();
    // Each step names the socket's state at its own moment, so these two strings fix an order of
    // three events: the hooks are released, the socket is removed, and then Codex is stopped.
    EXPECT_EQ(rig.journal.steps, (std::vector<std::string>{"hooks released, socket there",
                                                           "codex stopped, socket gone"}));
    EXPECT_FALSE(rig.journal.socketThere());
    EXPECT_TRUE(rig.model().requests().prompts().empty());
    EXPECT_TRUE(BoundedWorker::abandoned());
    // The hook got no answer: the decision is back with the agent.
    ASSERT_EQ(hook.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A missing reply and an empty one are treated alike here, as neither carries a decision.
    EXPECT_EQ(hook.get().value_or(""), "");

    // The abandoned read ends now and posts into the loop, which must therefore stay (and
    // stay reachable, so a leak checker does not count it).
    rig.disk->release();
    g_keptLoop.store(loop.release());
}

TEST(PanelController, TheTestSeamReportsStateAndAnswersQueuedRequests) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Rig rig(scheduler, clock, std::make_unique<InlineSerialWorker>());
    rig.disk->sessions = {session("a", Phase::running, kNow - 5)};
    rig.controller->launch();
    scheduler.runPosted();

    std::vector<std::string> replies;
    // The request is for session a, which the disk reports as running. It adds no second session,
    // but turns the existing one to waiting, hence the counts of 1 and 1 below.
    const Incoming message = testing::approvalRequest(session("a", Phase::waiting, kNow), kNow);
    // A reference into message, which must stay alive as long as the prompt's id is used below.
    const Prompt& prompt = *message.request;
    // The callback plays the relay: it keeps the bytes and reports through done that the delivery
    // succeeded.
    rig.model().accept(message, [&](std::string bytes, std::function<void(bool)> done) {
        replies.push_back(bytes);
        done(true);
    });
    scheduler.runPosted();

    const Json state = parseJson(seamState(*rig.controller, rig.item,
                                           WindowState{.panelVisible = true,
                                                       .panelFocused = false,
                                                       .islandVisible = false}))
                           .value_or(Json());
    EXPECT_EQ(state["title"], " !");
    EXPECT_EQ(state["tooltip"], "Korvane  Ctrl+Alt+Space\n!");
    EXPECT_EQ(state["sessions"], 1);
    EXPECT_EQ(state["waiting"], 1);
    EXPECT_EQ(state["requests"], Json::array({prompt.id.text()}));
    EXPECT_EQ(state["panelVisible"], true);
    EXPECT_EQ(state["relayAvailable"], true);
    EXPECT_EQ(state["shortcutUnavailable"], false);
    EXPECT_EQ(state["tab"], "sessions");

    // An id that is not queued is turned down. The real id is accepted once and gives one reply;
    // the same call again returns false, because the request has already been answered.
    EXPECT_FALSE(seamAnswer(rig.model(), Uuid::random().text(), "allow"));
    EXPECT_TRUE(seamAnswer(rig.model(), prompt.id.text(), "allow"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("allow"), std::string::npos);
    EXPECT_FALSE(seamAnswer(rig.model(), prompt.id.text(), "allow"));
}

}  // namespace
}  // namespace korvane
