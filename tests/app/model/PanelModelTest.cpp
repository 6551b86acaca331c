/*
 * Drives PanelModel on fake time and checks what it publishes, stores and hands back to agents. A
 * Harness owns the clock, scheduler, store, subscription monitor and model, and its observer and
 * callbacks record what the model reports. Sessions arrive through update() as a full read or
 * through accept() as a hook message, whose answer ends in a Reply that keeps the bytes and the
 * completion. Setters act at once, but observers hear of changes when turn() runs the posted work,
 * so tests about notifications first drain those from start-up. Timed effects need the scheduler
 * to be advanced.
 */
#include "app/model/PanelModel.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/Files.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/FixtureHome.h"
#include "support/InMemoryVault.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::FakeTransport;
using testing::FixtureHome;

// A Date counts seconds from 2001, so this is 1,760,000,000 - 978,307,200 = 781,692,800, and kNow
// - 5 is five seconds ago. Archive times are Unix seconds and go through unixFromDate.
const Date kNow = dateFromUnix(1.76e9);

// id() joins source and id, so session("a", ...) is Codex:a in the sets and lists that the tests
// compare.
AgentEvent session(std::string id, Phase phase, Date date, std::string source = "Codex") {
    return testing::sessionEvent(std::move(id), phase, date, std::move(source));
}

std::vector<std::string> keys(const std::vector<AgentEvent>& sessions) {
    std::vector<std::string> out;
    for (const auto& s : sessions)
        out.push_back(s.id());
    return out;
}

// Completes inside the call with no limits, so a read started by a test about something else is
// over at once. The null handle leaves nothing to cancel.
CodexLimitChecks::Read noCodexRead() {
    return [](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        done(std::nullopt);
        return nullptr;
    };
}

// A model on fake time with an in-memory store and a monitor that reaches no keyring and no
// network.
struct Harness {
    // The harness's own memory can be chosen here because it is declared, and so constructed,
    // before defaults. A caller's store isn't owned and must outlive the harness.
    explicit Harness(Defaults* store = nullptr, CodexLimitChecks::Read codexRead = noCodexRead())
        : defaults(store ? store : &memory),
          monitor(SubscriptionMonitor::create(scheduler, clock, defaults,
                                              std::make_shared<testing::InMemoryVault>(scheduler),
                                              std::make_shared<FakeTransport>())),
          model(PanelModel::Dependencies{.scheduler = scheduler,
                                         .clock = clock,
                                         .defaults = defaults,
                                         .subscriptions = monitor,
                                         .codexRead = std::move(codexRead)}) {
        // The callbacks are attached after the model is constructed, so a direct call made during
        // construction isn't recorded. They capture this, so a Harness must stay at its address.
        model.addObserver(
            [this](const PanelModel::Changes& changes) { notifications.push_back(changes); });
        model.onAlert = [this](const AgentEvent& e) { alerts.push_back(e.id()); };
        model.onRequest = [this] { ++requests; };
    }

    // Publishes whatever the turn changed.
    std::vector<PanelModel::Changes> turn() {
        scheduler.runPosted();
        return std::exchange(notifications, {});
    }

    // Declaration order matters: the scheduler is built on the clock, and the monitor and model on
    // both. Destruction runs the other way, so the model goes before everything it was given.
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    MemoryDefaults memory;
    Defaults* defaults;
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;
    std::vector<PanelModel::Changes> notifications;
    std::vector<std::string> alerts;
    int requests = 0;
};

// What a hook message's agent got back.
struct Reply {
    // Tells a queued request from an answered one: 0 means the agent still waits. bytes starts
    // empty too, so an empty answer is recognised by this count.
    int calls = 0;
    std::string bytes;
    std::function<void(bool)> completion;
    std::function<void()> onAnswer;
    // The returned function holds this, so a Reply must outlive the request accepted with it.
    PanelModel::Deliver deliver() {
        return [this](std::string b, std::function<void(bool)> done) {
            ++calls;
            bytes = std::move(b);
            // Keeping done lets a test choose when delivery is confirmed; until completion(true)
            // the answer is sent but not settled.
            completion = std::move(done);
            if (onAnswer) onAnswer();
        };
    }
};

// An approval from Codex session `id`, created now.
Incoming request(const FakeClock& clock, std::string id) {
    // The session is waiting and dated now, so it sorts ahead of running sessions and of older
    // waiting ones.
    return testing::approvalRequest(session(id, Phase::waiting, clock.now()), clock.now());
}

int renamesInto(const std::string& folder, const std::function<void()>& work) {
    // The watch must be in place before work runs, as inotify doesn't report earlier events.
    // IN_NONBLOCK makes the last read return -1 instead of waiting for more, which ends the loop
    // below.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO), 0);
    work();
    int renames = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    // Records vary in size: a fixed header, then len bytes of name. p has to advance by both, or
    // name bytes would be read as the next record.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        for (char* p = buffer; p < buffer + n; ++renames)
            p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len;
    close(fd);
    return renames;
}

// MARK: start-up and settings

TEST(PanelModel, StartUpWritesItsCorrectionsOnceAndTellsTheMonitor) {
    FixtureHome home;
    std::string path =
        home.write("config/defaults.json",
                   R"({"quotaThreshold": 15, "shortcut": "P", "alerts": "x", "disabled": ["Kimi"],
            "pausedSources": ["OpenCode", "Nope"]})");
    JsonFileDefaults defaults(path);
    std::unique_ptr<Harness> h;
    // Three values need correcting (15, "P" and "x"), yet one rename is expected, so start-up has
    // to gather its corrections into one save. The harness is built inside the callback because
    // its constructor is what is measured.
    EXPECT_EQ(renamesInto(home.at("config"), [&] { h = std::make_unique<Harness>(&defaults); }), 1);
    const PanelSettings& s = h->model.settings();
    EXPECT_EQ(s.quotaThreshold(), 0);
    EXPECT_EQ(s.shortcut(), PanelShortcut::space);
    EXPECT_TRUE(s.alerts());
    // Nope is left out of the working set but stays in the stored list, checked below, so loading
    // doesn't delete a name the model doesn't know.
    EXPECT_EQ(s.paused(), std::set<std::string>{"OpenCode"});
    EXPECT_EQ(h->monitor->hidden(), std::set<std::string>{"Kimi"});
    EXPECT_TRUE(h->model.loadingSessions());

    // A second store reads the file afresh, so these values come from disk and not from the first
    // store's memory.
    JsonFileDefaults again(path);
    EXPECT_EQ(again.integer("quotaThreshold"), 0);
    EXPECT_EQ(again.string("shortcut"), "space");
    EXPECT_EQ(again.boolValue("alerts"), true);
    EXPECT_EQ(again.value("pausedSources"), Json::array({"OpenCode", "Nope"}));
}

TEST(PanelModel, ChangesOfOneTurnArriveAsOneNotification) {
    Harness h;
    h.turn();
    h.model.setIsland(true);
    h.model.setQuotaThreshold(30);
    h.model.setIsland(false);
    EXPECT_TRUE(h.notifications.empty());  // nothing before the turn ends
    auto published = h.turn();
    ASSERT_EQ(published.size(), 1u);
    // A notification names fields, not values: island appears once although it was set twice, and
    // an observer reads the current value itself.
    EXPECT_EQ(published[0], (PanelModel::Changes{PanelField::island, PanelField::quotaThreshold}));
    EXPECT_TRUE(h.turn().empty());
    EXPECT_EQ(h.memory.boolValue("island"), false);
    EXPECT_EQ(h.memory.integer("quotaThreshold"), 30);
}

TEST(PanelModel, MonitorChangesReachObserversAfterTheMonitorChanged) {
    Harness h;
    h.turn();
    std::optional<SubscriptionIssue> seen;
    // Reads the monitor from inside the callback. A notification sent before the monitor had
    // recorded its error would leave seen empty.
    h.model.addObserver([&](const PanelModel::Changes& changes) {
        if (!changes.contains(PanelField::subscriptions)) return;
        auto it = h.monitor->errors().find("Kimi");
        if (it != h.monitor->errors().end()) seen = it->second;
    });
    h.monitor->connect(PlanEndpoint::kimi, "  ",
                       SubscriptionMonitor::Remember::no);  // unusable key: an error at once
    auto published = h.turn();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(seen, SubscriptionIssue::invalidKey);
}

TEST(PanelModel, NothingRunsForAModelThatIsGone) {
    // Built by hand instead of with a Harness, because the model has to be destroyed while the
    // scheduler and monitor live on.
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    auto monitor = SubscriptionMonitor::create(scheduler, clock, nullptr,
                                               std::make_shared<testing::InMemoryVault>(scheduler),
                                               std::make_shared<FakeTransport>());
    int calls = 0;
    auto model = std::make_unique<PanelModel>(
        PanelModel::Dependencies{.scheduler = scheduler, .clock = clock, .subscriptions = monitor});
    model->addObserver([&](const PanelModel::Changes&) { ++calls; });
    model->setIsland(true);
    // Two things are left behind: the notification setIsland() caused, and the tie to a monitor
    // that changes after the model is gone. Running the queue must reach neither the model nor its
    // observer.
    model.reset();
    monitor->connect(PlanEndpoint::kimi, " ", SubscriptionMonitor::Remember::no);
    scheduler.runPosted();
    EXPECT_EQ(calls, 0);
}

TEST(PanelModel, AssignmentsSetOffTheirEffects) {
    Harness h;
    int shortcutChanges = 0, placements = 0;
    h.model.onShortcutChanged = [&] { ++shortcutChanges; };
    h.model.onPlacement = [&] { ++placements; };

    // Removing the value first makes the write visible: setting the shortcut the model already has
    // must put "space" back in the store, while the callback waits for a real change.
    h.memory.remove("shortcut");
    h.model.setShortcut(PanelShortcut::space);  // the current value: stored, no callback
    EXPECT_EQ(shortcutChanges, 0);
    EXPECT_EQ(h.memory.string("shortcut"), "space");
    h.model.setShortcut(PanelShortcut::p);
    EXPECT_EQ(shortcutChanges, 1);

    h.model.setIslandStyle(IslandStyle::narrow);
    EXPECT_EQ(placements, 1);
    EXPECT_EQ(h.memory.string("islandStyle"), "narrow");

    h.model.setSearchText("abc");
    h.model.setPresentationMode(true);
    EXPECT_EQ(h.model.searchText(), "");
    EXPECT_TRUE(h.model.searchTerms().empty());
    EXPECT_EQ(h.memory.boolValue("presentationMode"), true);

    h.model.setDisabled({"Kimi", "Codex"});
    EXPECT_EQ(h.monitor->hidden(), (std::set<std::string>{"Codex", "Kimi"}));
    // Each call replaces the whole set, so Kimi is shown again.
    h.model.setDisabled({"Codex"});
    EXPECT_EQ(h.monitor->hidden(), std::set<std::string>{"Codex"});
    EXPECT_EQ(h.memory.value("disabled"), Json::array({"Codex"}));
}

// MARK: session update

TEST(PanelModel, FirstUpdateMarksNothingThenNewWaitingSessionsAlert) {
    Harness h;
    // The first update is the baseline. Session a already waits and b is already done, but with
    // nothing to compare against neither becomes unread or alerts; otherwise each start would
    // announce old sessions.
    h.model.update({session("a", Phase::waiting, kNow - 5), session("b", Phase::done, kNow - 9)});
    EXPECT_TRUE(h.model.settings().unread().empty());
    EXPECT_TRUE(h.alerts.empty());
    EXPECT_FALSE(h.model.loadingSessions());

    // c is new as well, but it is running, so d alone is marked. The order is waiting by later
    // date (d at kNow, a at kNow - 5), then running c, then done b.
    h.model.update({session("a", Phase::waiting, kNow - 5), session("b", Phase::done, kNow - 9),
                    session("c", Phase::running, kNow - 1), session("d", Phase::waiting, kNow)});
    EXPECT_EQ(h.model.settings().unread(), std::set<std::string>{"Codex:d"});
    EXPECT_EQ(h.alerts, std::vector<std::string>{"Codex:d"});
    EXPECT_EQ(keys(h.model.sessions()),
              (std::vector<std::string>{"Codex:d", "Codex:a", "Codex:c", "Codex:b"}));
}

TEST(PanelModel, TheWaitingChangeIsTheCandidateElseTheFirstInMergedOrder) {
    struct Row {
        const char* name;
        Phase first, second;
        const char* candidate;
    };
    // Two sessions change in one update and one alert goes out. A waiting session wins; otherwise
    // the merged order decides, and as done and failed share a rank and the dates are equal, the
    // key does: Codex:a before Codex:b.
    const Row rows[] = {
        {"done then waiting", Phase::done, Phase::waiting, "Codex:b"},
        {"waiting then done", Phase::waiting, Phase::done, "Codex:a"},
        {"done then failed", Phase::done, Phase::failed, "Codex:a"},
        {"failed then done", Phase::failed, Phase::done, "Codex:a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        AgentEvent a = session("a", Phase::running, kNow - 20);
        AgentEvent b = session("b", Phase::running, kNow - 20);
        h.model.update({a, b});
        a.phase = row.first;
        b.phase = row.second;
        a.date = b.date = kNow - 10;
        h.model.update({a, b});
        EXPECT_EQ(h.alerts, std::vector<std::string>{row.candidate});
        EXPECT_EQ(h.model.settings().unread(), (std::set<std::string>{"Codex:a", "Codex:b"}));
    }
}

TEST(PanelModel, AlertsStayQuietWhenSwitchedOffOrForAHookRequest) {
    Harness h;
    h.model.update({session("a", Phase::running, kNow - 20)});
    // Switching alerts off silences onAlert alone; the finished session still becomes unread.
    h.model.setAlerts(false);
    h.model.update({session("a", Phase::done, kNow - 10)});
    EXPECT_TRUE(h.alerts.empty());
    EXPECT_EQ(h.model.settings().unread(), std::set<std::string>{"Codex:a"});

    h.model.setAlerts(true);
    Reply reply;
    // A hook request announces itself through onRequest. Its session is new and waiting, which
    // from update() would alert, so onAlert has to stay silent or one event would signal twice.
    h.model.accept(request(h.clock, "b"), reply.deliver());
    EXPECT_EQ(reply.calls, 0);  // queued
    EXPECT_TRUE(h.alerts.empty());
    EXPECT_EQ(h.requests, 1);
    EXPECT_EQ(keys(h.model.sessions()), (std::vector<std::string>{"Codex:b", "Codex:a"}));
    // Answers the queued request while reply is alive; reply is declared after h and so is
    // destroyed first.
    h.model.requests().releaseAll();
    EXPECT_EQ(reply.calls, 1);
}

TEST(PanelModel, HookRequestsGoThroughTheQueue) {
    Harness h;
    h.model.update({});
    std::vector<PanelModel::Changes> published;
    Reply first, second;
    h.model.accept(request(h.clock, "a"), first.deliver());
    h.model.accept(request(h.clock, "b"), second.deliver());
    EXPECT_TRUE(h.model.indicator().hasRequest());
    EXPECT_EQ(h.model.requests().prompts().size(), 2u);
    EXPECT_EQ(h.requests, 2);

    // Switching requests off hands both back before the setting is stored.
    std::vector<std::optional<bool>> storedWhenAnswered;
    // Each answer records the stored setting at that moment. Two trues mean that both requests
    // went back before false was written, which fixes the order of steps inside
    // setAcceptsRequests().
    auto seen = [&] { storedWhenAnswered.push_back(h.memory.boolValue("acceptsRequests")); };
    first.onAnswer = seen;
    second.onAnswer = seen;
    h.model.setAcceptsRequests(false);
    EXPECT_EQ(storedWhenAnswered, (std::vector<std::optional<bool>>{true, true}));
    EXPECT_EQ(first.bytes, "");
    EXPECT_FALSE(h.model.indicator().hasRequest());
    ASSERT_TRUE(h.model.notice());
    // Switching requests off reports returned, as pausing a source does; hiding a source reports
    // cancelled.
    EXPECT_EQ(h.model.notice()->kind, PanelNotice::Kind(PanelNotice::Outcome::returned));

    // While off, a request is answered empty at once, yet its event updates the list.
    Reply third;
    h.model.accept(request(h.clock, "c"), third.deliver());
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(third.bytes, "");
    EXPECT_EQ(h.requests, 2);
    EXPECT_EQ(keys(h.model.sessions()),
              (std::vector<std::string>{"Codex:a", "Codex:b", "Codex:c"}));
    EXPECT_TRUE(h.turn().back().contains(PanelField::requests));
}

TEST(PanelModel, AConfirmedAnswerSettlesTheWaitingHookSession) {
    Harness h;
    h.model.update({});
    Reply reply;
    Incoming message = request(h.clock, "a");
    const Uuid id = message.request->id;
    h.model.accept(message, reply.deliver());
    h.model.setUnread({"Codex:a"});
    ASSERT_EQ(h.model.sessions().at(0).phase, Phase::waiting);

    // resolve() sends the bytes, and the confirmation comes separately through completion(true).
    // After it the prompt is gone, the session is idle and read, and the notice says delivered.
    h.model.requests().resolve(id, "allow");
    ASSERT_EQ(reply.calls, 1);
    EXPECT_NE(reply.bytes, "");
    reply.completion(true);
    EXPECT_TRUE(h.model.requests().prompts().empty());
    EXPECT_EQ(h.model.sessions().at(0).phase, Phase::idle);
    EXPECT_EQ(h.model.sessions().at(0).detail, "");
    EXPECT_TRUE(h.model.settings().unread().empty());
    EXPECT_EQ(h.model.notice()->kind, PanelNotice::Kind(PanelNotice::Outcome::delivered));
    h.scheduler.advance(5);
    EXPECT_FALSE(h.model.notice());

    // The delivery check lasts while the source's handler stays as it was.
    EXPECT_EQ(h.model.requests().deliveryChecks(), (std::map<std::string, bool>{{"Codex", true}}));
    // Codex has no handler here, as before, so the confirmed check survives the appearance of a
    // CLI. The next call adds a Codex handler: the check was made with a different setup and is
    // dropped.
    h.model.setDiagnostics(AgentDiagnostics{.cli = {"Codex"}, .handlers = {}, .statusLine = false});
    EXPECT_EQ(h.model.requests().deliveryChecks().size(), 1u);
    h.model.setDiagnostics(AgentDiagnostics{.cli = {}, .handlers = {"Codex"}, .statusLine = false});
    EXPECT_TRUE(h.model.requests().deliveryChecks().empty());
}

TEST(PanelModel, HookEventsAndDiskEventsOfOneSession) {
    struct Row {
        const char* name;
        Date hookDate;
        std::string hookTurn;
        Date diskDate;
        std::string diskTurn;
        Phase diskPhase;
        bool diskWins;
    };
    // A disk event replaces the hook event when its date is strictly later; an equal or older one
    // loses. No message here carries a request, so nothing is queued, and in that case equal,
    // different and empty turns all give the same outcome.
    const Row rows[] = {
        {"same date: the hook event stays", kNow - 10, "t1", kNow - 10, "t1", Phase::done, false},
        {"older disk event", kNow - 10, "t1", kNow - 20, "t1", Phase::done, false},
        {"later and done", kNow - 10, "t1", kNow - 5, "t1", Phase::done, true},
        {"later, new turn", kNow - 10, "t1", kNow - 5, "t2", Phase::running, true},
        {"later, same turn, running, nothing queued", kNow - 10, "t1", kNow - 5, "t1",
         Phase::running, true},
        {"later, empty disk turn, waiting", kNow - 10, "t1", kNow - 5, "", Phase::waiting, true},
        {"later, empty hook turn, running", kNow - 10, "", kNow - 5, "t1", Phase::running, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        h.model.update({});
        Incoming message;
        message.event = session("a", Phase::waiting, row.hookDate);
        message.event.turn = row.hookTurn;
        message.event.detail = "hook";
        h.model.accept(message, [](std::string, std::function<void(bool)>) {});
        ASSERT_EQ(h.model.sessions().size(), 1u);

        AgentEvent disk = session("a", row.diskPhase, row.diskDate);
        disk.turn = row.diskTurn;
        disk.detail = "disk";
        h.model.update({disk});
        ASSERT_EQ(h.model.sessions().size(), 1u);
        EXPECT_EQ(h.model.sessions()[0].detail, row.diskWins ? "disk" : "hook");
        // A hook event that lost to the disk is gone for good: the next empty read drops it.
        h.model.update({});
        EXPECT_EQ(h.model.sessions().size(), row.diskWins ? 0u : 1u);
    }
}

TEST(PanelModel, AnEmptyReadKeepsOnlyHookSessionsYoungerThanADay) {
    Harness h;
    h.model.update({session("disk", Phase::done, kNow - 100)});
    // The limit of one day is exclusive: at 86399 seconds the session is kept, at 86400 it is
    // dropped already in accept(), before the next read.
    for (auto [id, age] : {std::pair{"fresh", 86399.0}, std::pair{"old", 86400.0}}) {
        Incoming message;
        message.event = session(id, Phase::running, kNow - age);
        h.model.accept(message, [](std::string, std::function<void(bool)>) {});
    }
    EXPECT_EQ(keys(h.model.sessions()), (std::vector<std::string>{"Codex:fresh", "Codex:disk"}));
    // An empty read removes disk, which came from a read, but not fresh, which a hook reported.
    h.model.update({});
    EXPECT_EQ(keys(h.model.sessions()), (std::vector<std::string>{"Codex:fresh"}));
}

TEST(PanelModel, ArchiveReleaseComparesUnixArchiveTimesWithSessionDates) {
    // Archive times are seconds since 1970 and session dates seconds since 2001: compared
    // in one epoch, an archive entry made at the session's date holds until a later event.
    Harness h;
    AgentEvent a = session("a", Phase::done, kNow - 100);
    // The entry is in place before the session arrives, so the first update has to respect it.
    // Equal times hold the session in the archive; one second later, below, the entry is removed
    // from the store too.
    h.model.setArchiveDates({{"Codex:a", unixFromDate(a.date)}});
    h.model.update({a});
    EXPECT_TRUE(h.model.settings().archiveDates().contains("Codex:a"));
    EXPECT_TRUE(h.model.visible().empty());

    a.date += 1;
    h.model.update({a});
    EXPECT_FALSE(h.model.settings().archiveDates().contains("Codex:a"));
    EXPECT_EQ(h.memory.value("archive"), Json::object());
    EXPECT_EQ(keys(h.model.visible()), std::vector<std::string>{"Codex:a"});
}

TEST(PanelModel, ASecondIdenticalUpdatePublishesNothing) {
    Harness h;
    std::vector<AgentEvent> read = {session("a", Phase::running, kNow - 5),
                                    session("b", Phase::done, kNow - 10)};
    // Two updates take the model past start-up and the turn drains what they caused, so the empty
    // turn below speaks for the third update alone.
    h.model.update(read);
    h.model.update(read);
    h.turn();
    h.model.update(read);
    EXPECT_TRUE(h.turn().empty());
}

TEST(PanelModel, RunningSessionsLeaveUnreadOnEveryUpdate) {
    Harness h;
    h.model.update({session("a", Phase::running, kNow - 5)});
    // A running session can't stay unread, so this mark goes although the phase doesn't change.
    // Codex:gone isn't in the read and keeps its mark.
    h.model.setUnread({"Codex:a", "Codex:gone"});
    h.model.update({session("a", Phase::running, kNow - 5)});
    EXPECT_EQ(h.model.settings().unread(), std::set<std::string>{"Codex:gone"});
}

TEST(PanelModel, ActivityCountsShownTopLevelSessionsOutsideTheArchive) {
    Harness h;
    AgentEvent child = session("child", Phase::running, kNow - 1);
    child.parent = "a";
    h.model.update({session("a", Phase::running, kNow - 5), child,
                    session("w", Phase::waiting, kNow - 3, "Kimi"),
                    session("archived", Phase::waiting, kNow - 2),
                    session("hidden", Phase::running, kNow - 4, "OpenCode"),
                    session("done", Phase::done, kNow - 9, "Claude Code")});
    h.model.setArchiveDates({{"Codex:archived", unixFromDate(kNow)}});
    h.model.setDisabled({"OpenCode"});
    // Of six sessions two count: a is running and w waiting. child has a parent, archived has an
    // archive time later than its date, hidden belongs to a disabled source, and done is finished.
    EXPECT_EQ(h.model.indicator().activity(), (IslandActivity{1, 1, false}));
    // Sources follow the session order, so the waiting session puts Kimi before Codex.
    EXPECT_EQ(h.model.activeSources(), (std::vector<std::string>{"Kimi", "Codex"}));
    h.model.setUnread({"Claude Code:done"});
    EXPECT_EQ(h.model.indicator().activity(), (IslandActivity{1, 1, true}));
    // The parent is built anew with another phase and date, so the match has to go by identity.
    EXPECT_EQ(keys(h.model.children(session("a", Phase::idle, 0))),
              std::vector<std::string>{"Codex:child"});
}

TEST(PanelModel, SessionOrderIsRankThenLaterDateThenKey) {
    // Rank comes first: w-old leads with date 1 because it waits, then the running pair by later
    // date, 50 before 10. Failed, idle and done share the last rank and the date 100, so the key
    // orders them: a, b, z.
    std::vector<AgentEvent> list = {
        session("z", Phase::done, 100),       session("r-old", Phase::running, 10),
        session("b", Phase::idle, 100),       session("w-old", Phase::waiting, 1),
        session("r-new", Phase::running, 50), session("a", Phase::failed, 100),
    };
    sortSessions(list);
    EXPECT_EQ(keys(list), (std::vector<std::string>{"Codex:w-old", "Codex:r-new", "Codex:r-old",
                                                    "Codex:a", "Codex:b", "Codex:z"}));
}

TEST(PanelModel, SearchSelectsTheFirstMatchAndClearingClearsIt) {
    Harness h;
    AgentEvent a = session("a", Phase::running, kNow - 5);
    AgentEvent b = session("b", Phase::done, kNow - 10);
    b.title = "Ёлка";
    h.model.update({a, b});
    // The query differs from the title in case and has е for ё, so matching has to fold both.
    h.model.setSearchText("елка");
    EXPECT_EQ(keys(h.model.visible()), std::vector<std::string>{"Codex:b"});
    EXPECT_EQ(h.model.highlighted(), "Codex:b");
    EXPECT_TRUE(h.model.groups().recentOpen());  // a search shows everything
    h.model.setSearchText("");
    EXPECT_EQ(h.model.highlighted(), std::nullopt);
    EXPECT_EQ(h.model.visible().size(), 2u);
}

// MARK: the parts in the model

TEST(PanelModel, HidingASourceCancelsItsRequestsAndPresentationModeConceals) {
    Harness h;
    h.model.update({});
    Reply codex, kimi;
    Incoming first = request(h.clock, "a");
    Incoming second = request(h.clock, "k");
    // Changing the source turns id() from Codex:k into Kimi:k, so the owner is set again to keep
    // the request tied to its event.
    second.event.source = "Kimi";
    second.request->owner = second.event.id();
    h.model.accept(first, codex.deliver());
    h.model.accept(second, kimi.deliver());

    h.model.setPresentationMode(true);
    h.model.requests().review(first.request->id);
    h.model.requests().reveal(first.request->id);
    ASSERT_TRUE(h.model.requests().revealed());
    // Leaving presentation mode takes the revealed state away, so it can't carry over into the
    // next time the mode is on.
    h.model.setPresentationMode(false);
    EXPECT_FALSE(h.model.requests().revealed());

    // Hiding Kimi answers its request with empty bytes; the Codex request stays queued, so the
    // cancelling goes by source.
    h.model.setDisabled({"Kimi"});
    EXPECT_EQ(kimi.calls, 1);
    EXPECT_EQ(kimi.bytes, "");
    EXPECT_EQ(h.model.notice()->kind, PanelNotice::Kind(PanelNotice::Outcome::cancelled));
    EXPECT_EQ(codex.calls, 0);
    EXPECT_TRUE(h.model.indicator().hasRequest());
    h.model.requests().releaseAll();
}

TEST(PanelModel, AQuotaWarningWaitsForTheQueueAndTheLastOutcomeNotice) {
    Harness h;
    int warned = 0;
    h.model.onQuotaWarning = [&warned] { ++warned; };
    // The threshold is compared with what is left: 50 used leaves 50 and is fine, 85 used leaves
    // 15, below 20.
    h.model.setQuotaThreshold(20);
    auto usage = [&h](double used) {
        UsageSnapshot snapshot{
            "Codex", h.clock.now(), {WindowLimit{300, used, kNow + 3600}}, std::nullopt, ""};
        return std::map<std::string, UsageSnapshot>{{"Codex", snapshot}};
    };
    h.model.setUsageSnapshots(usage(50));
    Reply reply;
    Incoming message = request(h.clock, "a");
    h.model.accept(message, reply.deliver());
    // The quota is low now, but a queued request holds the warning back. It is kept, not lost, as
    // the end of the test shows.
    h.model.setUsageSnapshots(usage(85));
    EXPECT_FALSE(h.model.notice());

    h.model.requests().resolve(message.request->id, std::nullopt);
    EXPECT_EQ(h.model.notice()->kind, PanelNotice::Kind(PanelNotice::Outcome::returned));
    // The outcome notice lasts 5 seconds. At 4.9 it still holds the warning back; at 5.1 the
    // warning takes its place and calls back once.
    h.scheduler.advance(4.9);
    EXPECT_EQ(warned, 0);
    h.scheduler.advance(0.2);
    ASSERT_TRUE(h.model.notice());
    const auto* low = std::get_if<PanelNotice::LowQuota>(&h.model.notice()->kind);
    ASSERT_TRUE(low);
    EXPECT_EQ(low->window.used, 85);
    EXPECT_EQ(h.model.notice()->source, "Codex");
    EXPECT_EQ(warned, 1);
}

TEST(PanelModel, CodexLimitsFeedTheReportAndStopWhenCodexIsHidden) {
    // Completions are collected instead of run, so the test decides when each read ends. The
    // vector is declared before h because the reader refers to it.
    std::vector<CodexLimits::Completion> reads;
    Harness h(nullptr, [&reads](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        reads.push_back(std::move(done));
        return nullptr;
    });
    using Trigger = CodexLimitChecks::Trigger;
    auto snapshot = [&h](double used) {
        return UsageSnapshot{
            "Codex", h.clock.now(), {WindowLimit{300, used, kNow + 3600}}, std::nullopt, ""};
    };
    auto codexQuota = [&h]() -> std::vector<WindowLimit> {
        for (const UsageReport& r : h.model.usageReports(h.clock.now()))
            if (r.id == "Codex") return r.quota;
        return {};
    };
    h.model.codexLimits().check(h.clock.now(), Trigger::automatic);
    ASSERT_EQ(reads.size(), 1u);  // no windows yet
    reads[0](snapshot(30));
    EXPECT_EQ(codexQuota(), snapshot(30).quota);
    EXPECT_TRUE(h.turn().back().contains(PanelField::codexLimits));

    h.model.codexLimits().check(h.clock.now(), Trigger::manual);
    ASSERT_EQ(reads.size(), 2u);
    // Hiding Codex ends the read for the model. The completion can still be called, and its 90
    // must be ignored, or a hidden source would get limits back.
    h.model.setDisabled({"Codex"});  // during the read
    reads[1](snapshot(90));
    EXPECT_FALSE(h.model.codexLimits().limits());
    EXPECT_FALSE(h.model.codexLimits().reading());
    h.model.codexLimits().check(h.clock.now(), Trigger::manual);
    EXPECT_EQ(reads.size(), 2u);  // never while hidden

    h.model.setDisabled({});
    // The clock hasn't moved since the first read, so an automatic read here shows that hiding
    // also reset the wait between reads.
    h.model.codexLimits().check(h.clock.now(), Trigger::automatic);
    EXPECT_EQ(reads.size(), 3u);  // the throttle opened again
}

// MARK: sources, archive and selection

TEST(PanelModel, PausingASourceDropsWhatItHadAndResumingReadsItAgain) {
    std::vector<CodexLimits::Completion> reads;
    Harness h(nullptr, [&reads](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        reads.push_back(std::move(done));
        return nullptr;
    });
    std::vector<std::string> reread;
    h.model.onReadingChanged = [&reread](const std::string& s) { reread.push_back(s); };
    // Codex gets a session, then a queued request, usage, an issue, the filter and a read in
    // progress, while Kimi has one session. The pause is checked for what it removes and what it
    // spares.
    h.model.update(
        {session("a", Phase::running, kNow - 5), session("k", Phase::done, kNow - 5, "Kimi")});
    Reply reply;
    Incoming message = request(h.clock, "b");
    h.model.accept(message, reply.deliver());
    UsageSnapshot usage{"Codex", kNow, {WindowLimit{300, 10, kNow + 600}}, std::nullopt, ""};
    h.model.setUsageSnapshots({{"Codex", usage}});
    h.model.setSourceIssues({{"Codex", SourceIssue{}}});
    h.model.setFilter("Codex");
    h.model.codexLimits().check(kNow, CodexLimitChecks::Trigger::manual);
    ASSERT_EQ(reads.size(), 1u);

    h.model.setPaused(SubscriptionMonitor::Paused::yes, "Codex");
    EXPECT_EQ(reply.bytes, "");  // handed back
    EXPECT_EQ(h.model.notice()->kind, PanelNotice::Kind(PanelNotice::Outcome::returned));
    EXPECT_EQ(keys(h.model.sessions()), std::vector<std::string>{"Kimi:k"});
    EXPECT_TRUE(h.model.usageSnapshots().empty());
    EXPECT_TRUE(h.model.sourceIssues().empty());
    EXPECT_EQ(h.model.filter(), std::nullopt);
    EXPECT_FALSE(h.model.codexLimits().reading());
    EXPECT_EQ(h.memory.value("pausedSources"), Json::array({"Codex"}));
    EXPECT_EQ(reread, std::vector<std::string>{"Codex"});

    // A hook message of the paused source changes nothing.
    Reply later;
    h.model.accept(request(h.clock, "c"), later.deliver());
    // The agent is answered at once and not left waiting, but unlike with requests switched off,
    // the event doesn't reach the list.
    EXPECT_EQ(later.calls, 1);
    EXPECT_EQ(keys(h.model.sessions()), std::vector<std::string>{"Kimi:k"});

    // Not built in, or no change: nothing at all.
    h.model.setPaused(SubscriptionMonitor::Paused::yes, "Codex");
    h.model.setPaused(SubscriptionMonitor::Paused::yes, "Aider");
    EXPECT_EQ(reread.size(), 1u);

    // Resuming calls onReadingChanged again, which is the signal to read the source anew.
    h.model.setPaused(SubscriptionMonitor::Paused::no, "Codex");
    EXPECT_TRUE(h.model.settings().paused().empty());
    EXPECT_EQ(reread, (std::vector<std::string>{"Codex", "Codex"}));
}

TEST(PanelModel, ArchiveSelectActivateAndTheKeyboard) {
    Harness h;
    std::vector<std::string> jumps;
    h.model.onJump = [&jumps](const AgentEvent& e) { jumps.push_back(e.id()); };
    // The empty update uses up the baseline, so a, new and waiting in the next one, becomes
    // unread.
    h.model.update({});
    h.model.update({session("a", Phase::waiting, kNow - 1), session("b", Phase::running, kNow - 2),
                    session("c", Phase::running, kNow - 3)});
    ASSERT_EQ(h.model.settings().unread(), std::set<std::string>{"Codex:a"});

    // Down from nothing selects the first row, Up the last; both wrap.
    h.model.move(-1);
    EXPECT_EQ(h.model.highlighted(), "Codex:c");
    h.model.move(1);
    EXPECT_EQ(h.model.highlighted(), "Codex:a");
    h.model.openSelection();
    EXPECT_EQ(jumps, std::vector<std::string>{"Codex:a"});
    EXPECT_TRUE(h.model.settings().unread().empty());

    // A session with a queued request opens its review instead.
    Reply reply;
    Incoming message = request(h.clock, "b");
    h.model.accept(message, reply.deliver());
    // The request makes b waiting at kNow, ahead of a at kNow - 1, so at(0) is b.
    h.model.activate(h.model.sessions().at(0));
    EXPECT_TRUE(h.model.requests().reviewing());
    EXPECT_EQ(jumps.size(), 1u);
    h.model.beginSearch();  // not while reviewing
    EXPECT_FALSE(h.model.focusSearch());
    h.model.requests().releaseAll();
    h.model.beginSearch();
    EXPECT_TRUE(h.model.focusSearch());

    // Archiving marks read and leaves the archive on a second toggle.
    h.model.setUnread({"Codex:c"});
    const AgentEvent c = session("c", Phase::running, kNow - 3);
    h.model.archive(c);
    EXPECT_EQ(h.model.settings().archiveDates().count("Codex:c"), 1u);
    EXPECT_TRUE(h.model.settings().unread().empty());
    // Archiving cleared the mark; it is set again to show that taking c out of the archive leaves
    // unread as it is.
    h.model.setUnread({"Codex:c"});
    h.model.archive(c);
    EXPECT_TRUE(h.model.settings().archiveDates().empty());
    EXPECT_EQ(h.model.settings().unread(), std::set<std::string>{"Codex:c"});
}

TEST(PanelModel, AgentCardStatusLinesFollowTheModel) {
    Harness h;
    h.model.update({});
    AgentDiagnostics diagnostics;
    diagnostics.cli = {"OpenCode"};
    diagnostics.handlers = {"Claude Code"};
    h.model.setDiagnostics(diagnostics);
    h.model.setRunningClients({"Kimi"});
    h.model.setInstalledClients({"Kimi", "MiniMax Code"});
    // Kimi is both running and installed, and running wins.
    EXPECT_EQ(h.model.clientStatus("Kimi"), "Приложение запущено");
    EXPECT_EQ(h.model.clientStatus("MiniMax Code"), "Приложение найдено");
    EXPECT_EQ(h.model.clientStatus("OpenCode"), "CLI найден");
    EXPECT_EQ(h.model.clientStatus("Codex"), "Приложение не найдено");

    EXPECT_EQ(h.model.approvalStatus("Claude Code"), "Обработчик установлен");
    EXPECT_EQ(h.model.approvalStatus("OpenCode"), "Обработчик не найден");
    EXPECT_EQ(h.model.approvalStatus("Kimi"), "В агенте");

    Reply reply;
    Incoming message = request(h.clock, "a");
    h.model.accept(message, reply.deliver());
    EXPECT_EQ(h.model.approvalStatus("Codex"), "Запрос получен");
    h.model.requests().resolve(message.request->id, "allow");
    reply.completion(true);
    EXPECT_EQ(h.model.approvalStatus("Codex"), "Доставка подтверждена");

    // The conditions below pile up without being undone, so each check shows which wins: an
    // unavailable relay over a confirmed delivery, requests switched off over the relay, and a
    // pause over all of them.
    h.model.setRelayAvailable(false);
    EXPECT_EQ(h.model.approvalStatus("Codex"), "Канал недоступен");
    h.model.setAcceptsRequests(false);
    EXPECT_EQ(h.model.approvalStatus("Codex"), "В агенте");
    h.model.setPaused(SubscriptionMonitor::Paused::yes, "Codex");
    EXPECT_EQ(h.model.approvalStatus("Codex"), "На паузе");
}

TEST(PanelModel, TheRelayNoteStaysWhileTheRelayIsUnavailable) {
    Harness h;
    h.model.setRelayAvailable(false);
    EXPECT_EQ(h.model.note(), std::string(kRelayUnavailableNote));
    // Hiding the panel clears the note; the channel is still down, so its note comes back.
    h.model.setNote(std::nullopt);
    EXPECT_EQ(h.model.note(), std::string(kRelayUnavailableNote));
    h.model.setNote("Открыта папка проекта");
    EXPECT_EQ(h.model.note(), "Открыта папка проекта");
    h.model.setRelayAvailable(true);
    // The relay's return removes its own note alone; this one has another text and stays.
    EXPECT_EQ(h.model.note(), "Открыта папка проекта");
    // Going down again replaces the folder note for good, so when the relay returns there is no
    // older note to restore.
    h.model.setRelayAvailable(false);
    h.model.setRelayAvailable(true);
    EXPECT_EQ(h.model.note(), std::nullopt);
}

}  // namespace
}  // namespace korvane
