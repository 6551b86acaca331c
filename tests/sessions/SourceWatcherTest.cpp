/*
 * Drives SourceWatcher in two ways. With FakeWatch, a test lays out folders on disk, starts the
 * watcher, hands it events itself and lets virtual time pass; settle() then takes the change sets
 * delivered by the window that closed. With RealWatch, changes to files travel through inotify and
 * an event loop, and the waits run that loop until a matching change set arrives. The fake tests
 * cover which folders are watched, the timing and the failures, while the real ones cover what the
 * kernel reports for appends, replacements, deletions and plain reads.
 */
#include "sessions/SourceWatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <thread>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/InotifyFileEvents.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"
#include "support/FakeFileEvents.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"

namespace korvane {

// Found by the test macros through the type's namespace; internal, as other suites may
// print change sets too.
static void PrintTo(const SourceChanges& c, std::ostream* os) {
    // Puts a space before each name, so a full read of Codex prints as "{sources: Codex | usage: |
    // files:}".
    auto list = [os](const std::set<std::string>& names) {
        for (const auto& name : names)
            *os << " " << name;
    };
    *os << "{sources:";
    list(c.sources);
    *os << " | usage:";
    list(c.usage);
    *os << " | files:";
    for (const auto& [source, files] : c.files) {
        *os << " " << source << " ->";
        list(files);
    }
    *os << "}";
}

namespace {

using testing::FakeClock;
using testing::FakeFileEvents;
using testing::FakeScheduler;
using testing::FixtureHome;
using Kind = FileEvents::Kind;
using Scope = FileEvents::Scope;
using Files = std::map<std::string, std::set<std::string>>;

const std::string kDay = ".codex/sessions/2025/06/01";
const std::string kLog = kDay + "/rollout-2025-06-01-a.jsonl";
const std::string kClaudeFolder = ".config/Claude";
const std::string kBlob = paths::homeRelative(paths::kClaudeChatBlobs);

// Builds an expected change set: changes({"Codex"}) is a full read of Codex, changes({}, {"Kimi"})
// only its usage, and the third argument lists single files.
SourceChanges changes(std::set<std::string> sources, std::set<std::string> usage = {},
                      Files files = {}) {
    SourceChanges c;
    c.sources = std::move(sources);
    c.usage = std::move(usage);
    c.files = std::move(files);
    return c;
}

// A watcher on fake file events and virtual time.
struct FakeWatch {
    FixtureHome home;
    FakeClock clock;
    // The order of the members counts: the scheduler needs the clock to exist first, and the
    // watcher, declared after both, is destroyed before them.
    FakeScheduler scheduler{clock};
    FakeFileEvents* events = nullptr;  // owned by the watcher
    std::unique_ptr<SourceWatcher> watcher;
    std::vector<SourceChanges> delivered;

    // Returns false when no watcher could be made. `prepare` runs before create(), so a refusal
    // set there already applies to the first watches.
    bool start(std::function<void(FakeFileEvents&)> prepare = {}) {
        auto owned = std::make_unique<FakeFileEvents>();
        // The raw pointer has to be taken before the move below, which gives the object away.
        events = owned.get();
        if (prepare) prepare(*owned);
        watcher = SourceWatcher::create(
            home.path(), [this](SourceChanges c) { delivered.push_back(std::move(c)); },
            std::move(owned), scheduler);
        // A failed create() has already taken the fake events, so the pointer no longer leads to a
        // live object.
        if (!watcher) events = nullptr;
        return watcher != nullptr;
    }
    std::string at(const std::string& relative) const { return home.at(relative); }
    void send(const std::string& folder, Kind kind, const std::string& name = {},
              bool directory = false) {
        // Tells the watcher of a change without making one. Tests that need the folder to exist
        // create it before they send the event, as the watcher looks at the disk when it hears of
        // a new folder.
        events->deliver({events->event(at(folder), kind, name, directory)});
    }
    // Watched folders relative to the home folder ("" for the home itself).
    std::map<std::string, Scope> watched() const {
        std::map<std::string, Scope> out;
        // Cuts off the home path and the slash after it, so "/h/.codex" under "/h" becomes
        // ".codex". The home itself is handled apart because substr() throws when it starts beyond
        // the end of the string.
        for (const auto& [path, scope] : events->watched())
            out[path == home.path() ? "" : path.substr(home.path().size() + 1)] = scope;
        return out;
    }
    // Closes the current window and returns what it delivered.
    std::vector<SourceChanges> settle() {
        // Far longer than a window, which closes between 0.045 and 0.055 as the window test shows.
        // Emptying `delivered` lets the next call return only what is new.
        scheduler.advance(1);
        return std::exchange(delivered, {});
    }
};

TEST(SourceWatcher, WatchesEachTreeOnlyAsDeepAsTheClassificationLooks) {
    FakeWatch w;
    // The folders below the day are there to be left out: logs are looked for no deeper than
    // sessions/year/month/day.
    w.home.mkdir(kDay + "/deeper/still");
    w.home.mkdir(".codex/log");
    w.home.mkdir(".claude/projects/p/sub");
    w.home.mkdir(".claude/elsewhere");
    // A linked project folder is absent from the expected map, so links aren't followed into other
    // trees.
    w.home.symlink(".claude/projects/linked", w.at(".claude/elsewhere"));
    w.home.mkdir(".dsh/sessions/project/session/inner");
    w.home.mkdir(".dsh/storages/session_projcache/sessions");
    w.home.mkdir(".dsh/storages/other");
    w.home.mkdir(".local/share/opencode/snapshots");
    // Its opencode folder is missing, so .cache should be watched only for that folder to appear.
    w.home.mkdir(".cache");
    w.home.mkdir(".local/share/korvane/Usage");
    w.home.mkdir(kBlob + "/1/00/extra");
    ASSERT_TRUE(w.start());

    // The whole map is compared, so one watch too many fails just like a missing one. `entries`
    // marks folders whose contents matter, `appearance` those watched only until something missing
    // below them turns up. Since .claude/projects exists, .claude needs no watch. Of the
    // .dsh/sessions tree three levels are watched, down to the session folder, and "inner" is not.
    const std::map<std::string, Scope> expected = {
        {"", Scope::appearance},  // for .minimax and kimi-desktop's parent chain
        {".codex", Scope::entries},
        {".codex/sessions", Scope::entries},
        {".codex/sessions/2025", Scope::entries},
        {".codex/sessions/2025/06", Scope::entries},
        {kDay, Scope::entries},
        {".claude/projects", Scope::entries},
        {".claude/projects/p", Scope::entries},
        {".dsh/sessions", Scope::entries},
        {".dsh/sessions/project", Scope::entries},
        {".dsh/sessions/project/session", Scope::entries},
        {".dsh/storages", Scope::entries},
        {".dsh/storages/session_projcache/sessions", Scope::entries},
        {".local/share/opencode", Scope::entries},
        {".cache", Scope::appearance},
        {".config", Scope::appearance},
        {".local/share/korvane/Usage", Scope::entries},
        {kClaudeFolder, Scope::entries},
        {kBlob, Scope::entries},
        {kBlob + "/1", Scope::entries},
        {kBlob + "/1/00", Scope::entries},
    };
    EXPECT_EQ(w.watched(), expected);
    EXPECT_TRUE(w.settle().empty());  // setting up reports nothing
}

TEST(SourceWatcher, DeliversOneChangeSetPerWindowOpenedByTheFirstEvent) {
    FakeWatch w;
    w.home.mkdir(kDay);
    ASSERT_TRUE(w.start());
    const std::string other = kDay + "/rollout-2025-06-01-b.jsonl";

    w.send(kDay, Kind::modified, "rollout-2025-06-01-a.jsonl");
    // The first event opened the window at 0. Now, at 0.03, two more events join it.
    w.scheduler.advance(0.03);
    // A later event joins the open window without extending it; a repeat folds away.
    w.send(kDay, Kind::modified, "rollout-2025-06-01-b.jsonl");
    w.send(kDay, Kind::modified, "rollout-2025-06-01-a.jsonl");
    // At 0.045 the window is still open.
    w.scheduler.advance(0.015);
    EXPECT_TRUE(w.delivered.empty());
    // At 0.055 it has closed. Had the events at 0.03 started the wait again, nothing could arrive
    // before 0.075, as a window lasts longer than 0.045.
    w.scheduler.advance(0.01);
    ASSERT_EQ(w.delivered.size(), 1u);
    EXPECT_EQ(w.delivered[0], changes({}, {}, {{"Codex", {w.at(kLog), w.at(other)}}}));

    // After a delivery the next event opens a window of full length, and the change set holds only
    // what came since: the first log isn't repeated.
    w.send(kDay, Kind::modified, "rollout-2025-06-01-b.jsonl");
    w.scheduler.advance(0.045);
    EXPECT_EQ(w.delivered.size(), 1u);
    w.scheduler.advance(0.01);
    ASSERT_EQ(w.delivered.size(), 2u);
    EXPECT_EQ(w.delivered[1], changes({}, {}, {{"Codex", {w.at(other)}}}));
}

TEST(SourceWatcher, ClassifiesEventPathsAndIgnoresDatabaseSidecarNoise) {
    FakeWatch w;
    w.home.mkdir(kDay);
    w.home.mkdir(".claude/projects/p");
    w.home.mkdir(kClaudeFolder);
    w.home.mkdir(".local/share/korvane/Usage");
    ASSERT_TRUE(w.start());
    const std::string usage = ".local/share/korvane/Usage";
    // An empty `expected` means that nothing is delivered at all, not that an empty change set is.
    struct Row {
        std::string folder;
        Kind kind;
        std::string name;
        bool directory;
        std::vector<SourceChanges> expected;
    };
    // For the same -wal file the kind of event decides: modified and removed count, created and
    // attributes don't. SQLite can make this file when a connection only reads, so counting its
    // creation would let a read set off another read. For the database file itself a change of
    // attributes does count.
    const std::vector<Row> rows = {
        {kDay,
         Kind::modified,
         "rollout-2025-06-01-a.jsonl",
         false,
         {changes({}, {}, {{"Codex", {w.at(kLog)}}})}},
        {kDay, Kind::created, "notes.txt", false, {}},
        {".codex", Kind::modified, "config.toml", false, {}},
        {".codex", Kind::modified, "state_5.sqlite-wal", false, {changes({"Codex"})}},
        {".codex", Kind::removed, "state_5.sqlite-wal", false, {changes({"Codex"})}},
        {".codex", Kind::attributes, "state_5.sqlite", false, {changes({"Codex"})}},
        {".codex", Kind::created, "state_5.sqlite-wal", false, {}},
        {".codex", Kind::attributes, "state_5.sqlite-wal", false, {}},
        {".codex", Kind::attributes, "state_5.sqlite-journal", false, {}},
        {".claude/projects/p",
         Kind::created,
         "s.jsonl",
         false,
         {changes({}, {}, {{"Claude Code", {w.at(".claude/projects/p/s.jsonl")}}})}},
        {".claude/projects", Kind::removed, "q", true, {changes({"Claude Code"})}},
        {kClaudeFolder,
         Kind::created,
         "plan-usage-history.json",
         false,
         {changes({}, {"Claude Code"})}},
        {kClaudeFolder, Kind::modified, "Cookies", false, {}},
        {usage, Kind::modified, "Kimi.json", false, {changes({}, {"Kimi"})}},
        {usage, Kind::modified, "Other.json", false, {}},
        {"", Kind::created, "unrelated", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder + " " + row.name);
        // settle() follows each event, so no two rows share a window.
        w.send(row.folder, row.kind, row.name, row.directory);
        EXPECT_EQ(w.settle(), row.expected);
    }
}

TEST(SourceWatcher, WatchesNewFoldersAndReportsWhatTheyAlreadyHold) {
    FakeWatch w;
    w.home.mkdir(".codex/sessions/2025");
    w.home.mkdir(".claude/projects");
    ASSERT_TRUE(w.start());

    // mkdir -p and a log, all before the watcher hears of the first folder.
    const std::string log = ".codex/sessions/2025/07/02/rollout-2025-07-02-c.jsonl";
    // Makes 07, 02 and the log in one go, while only the event for 07 is sent. The watcher has to
    // look into the new folder by itself to find the rest.
    w.home.write(log, "{}\n");
    w.send(".codex/sessions/2025", Kind::created, "07", true);
    // No event named the log, so a full read of the source is what brings it in.
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Codex"})});
    EXPECT_TRUE(w.events->isWatched(w.at(".codex/sessions/2025/07")));
    EXPECT_TRUE(w.events->isWatched(w.at(".codex/sessions/2025/07/02")));
    // The nested folder is watched by now, so a change in it is reported as a single file again.
    w.send(".codex/sessions/2025/07/02", Kind::modified, "rollout-2025-07-02-c.jsonl");
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({}, {}, {{"Codex", {w.at(log)}}})});

    // Below a project folder nothing is watched.
    w.home.mkdir(".claude/projects/p/sub");
    // Both events fall into one window, and both ask for a full read of the same source, so one
    // change set comes out.
    w.send(".claude/projects", Kind::created, "p", true);
    w.send(".claude/projects/p", Kind::created, "sub", true);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Claude Code"})});
    EXPECT_TRUE(w.events->isWatched(w.at(".claude/projects/p")));
    EXPECT_FALSE(w.events->isWatched(w.at(".claude/projects/p/sub")));

    // A folder removed or moved away takes its watched subfolders with it.
    w.send(".codex/sessions", Kind::removed, "2025", true);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Codex"})});
    EXPECT_FALSE(w.events->isWatched(w.at(".codex/sessions/2025")));
    EXPECT_FALSE(w.events->isWatched(w.at(".codex/sessions/2025/07/02")));
    EXPECT_TRUE(w.events->isWatched(w.at(".codex/sessions")));
}

TEST(SourceWatcher, AMissingRootIsAwaitedThroughItsAncestorsAndReportedWhenItAppears) {
    FakeWatch w;
    ASSERT_TRUE(w.start());
    EXPECT_EQ(w.watched().at(""), Scope::appearance);
    EXPECT_FALSE(w.events->isWatched(w.at(".claude")));

    w.home.mkdir(".claude");
    // Nothing is read from .claude itself, so its arrival gives no change set. It only moves the
    // waiting one level down, to the folder in which "projects" is to appear.
    w.send("", Kind::created, ".claude", true);
    EXPECT_TRUE(w.settle().empty());
    EXPECT_EQ(w.watched().at(".claude"), Scope::appearance);

    // The root and a project appear at once: the root is reported and the tree watched.
    w.home.write(".claude/projects/p/s.jsonl", "{}\n");
    // "p" and its log get no event of their own. The full read covers the log, and the scan of the
    // new root finds the folder.
    w.send(".claude", Kind::created, "projects", true);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Claude Code"})});
    EXPECT_EQ(w.watched().at(".claude/projects"), Scope::entries);
    EXPECT_EQ(w.watched().at(".claude/projects/p"), Scope::entries);
    EXPECT_FALSE(w.events->isWatched(w.at(".claude")));  // no longer needed

    // A whole chain made before the watcher heard of its first folder.
    w.home.write(".local/share/korvane/Usage/Kimi.json", "{}");
    w.home.write(kClaudeFolder + "/plan-usage-history.json", "{}");
    // Only the top folder of each chain is announced, though the files at the far end exist
    // already. Both fall into one window, and the Claude Code usage from the plan history is
    // already among the names that the Usage folder gives.
    w.send("", Kind::created, ".local", true);
    w.send("", Kind::created, ".config", true);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{
                              changes({}, SourceChanges::all().usage)});  // Usage folder itself
    EXPECT_EQ(w.watched().at(".local/share/korvane/Usage"), Scope::entries);
    EXPECT_EQ(w.watched().at(kClaudeFolder), Scope::entries);
    EXPECT_EQ(w.watched().at(".config"), Scope::appearance);  // kimi-desktop
}

TEST(SourceWatcher, ARootThatGoesAwayIsReportedAndAwaitedAgain) {
    FakeWatch w;
    w.home.mkdir(".claude/projects/p");
    ASSERT_TRUE(w.start());
    // Taken off the disk before the event is sent, so a watcher that checks the disk finds the
    // root missing and falls back to its parent.
    w.home.remove(".claude/projects");
    // This event concerns the watched folder itself, so it carries no entry name.
    w.send(".claude/projects", Kind::gone);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Claude Code"})});
    EXPECT_FALSE(w.events->isWatched(w.at(".claude/projects")));
    EXPECT_FALSE(w.events->isWatched(w.at(".claude/projects/p")));
    EXPECT_EQ(w.watched().at(".claude"), Scope::appearance);

    // A second round shows that the wait through .claude works after a loss just as it does from
    // the start.
    w.home.mkdir(".claude/projects/q");
    w.send(".claude", Kind::created, "projects", true);
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Claude Code"})});
    EXPECT_TRUE(w.events->isWatched(w.at(".claude/projects/q")));
}

TEST(SourceWatcher, LostEventsGiveOneFullChangeSetAndAFreshSetOfWatches) {
    FakeWatch w;
    w.home.mkdir(kDay);
    w.home.mkdir(".claude/projects");
    ASSERT_TRUE(w.start());
    w.home.mkdir(".claude/projects/unseen");  // its event was among the lost ones
    // The overflow belongs to no watched folder, hence the -1. It stands between two ordinary
    // events of the same batch, and neither may add a file or a second delivery: the full change
    // set already covers them.
    w.events->deliver({w.events->event(w.at(kDay), Kind::modified, "rollout-2025-06-01-a.jsonl"),
                       FileEvents::Event{-1, Kind::overflow, false, {}},
                       w.events->event(w.at(kDay), Kind::modified, "x.jsonl")});
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{SourceChanges::all()});
    // No event was sent for this folder, so only a new scan of the tree can have found it.
    EXPECT_TRUE(w.events->isWatched(w.at(".claude/projects/unseen")));
    EXPECT_TRUE(w.events->isWatched(w.at(kDay)));
}

TEST(SourceWatcher, AFolderThatCannotBeWatched) {
    using Failure = FileEvents::WatchFailure;
    {
        SCOPED_TRACE("when starting: no watcher");
        FakeWatch w;
        w.home.mkdir(kDay);
        // The refusal is set through `prepare` because the folder exists and is watched while
        // create() runs.
        EXPECT_FALSE(
            w.start([&](FakeFileEvents& events) { events.refuse(w.at(kDay), Failure::failed); }));
    }
    {
        SCOPED_TRACE("without file events: no watcher");
        FakeWatch w;
        EXPECT_FALSE(SourceWatcher::create(
            w.home.path(), [](SourceChanges) {}, nullptr, w.scheduler));
    }
    {
        SCOPED_TRACE("later: a full change set");
        FakeWatch w;
        w.home.mkdir(".claude/projects");
        ASSERT_TRUE(w.start());
        w.home.mkdir(".claude/projects/p");
        // Set after the start, so it meets a running watcher. With a folder it can't see into, the
        // watcher falls back to asking for everything to be read.
        w.events->refuse(w.at(".claude/projects/p"), Failure::failed);
        w.send(".claude/projects", Kind::created, "p", true);
        EXPECT_EQ(w.settle(), std::vector<SourceChanges>{SourceChanges::all()});
    }
    {
        SCOPED_TRACE("a folder that vanished before its watch: nothing more");
        FakeWatch w;
        w.home.mkdir(".claude/projects");
        ASSERT_TRUE(w.start());
        // The folder is never made on disk, as if it had been deleted between its event and the
        // watch. That isn't a loss of events, so only the source of the parent folder is reported.
        w.events->refuse(w.at(".claude/projects/p"), Failure::vanished);
        w.send(".claude/projects", Kind::created, "p", true);
        EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({"Claude Code"})});
    }
}

TEST(SourceWatcher, NoCallbackAfterTheWatcherIsGone) {
    FakeWatch w;
    w.home.mkdir(kDay);
    ASSERT_TRUE(w.start());
    w.send(kDay, Kind::modified, "rollout-2025-06-01-a.jsonl");
    // Also destroys the fake events, so w.events must not be used from here on.
    w.watcher.reset();  // with a window open
    EXPECT_TRUE(w.settle().empty());
    // The timer of the open window has to be cancelled too. Left pending, it would fire into a
    // watcher that is gone.
    EXPECT_EQ(w.scheduler.pendingTimers(), 0u);

    // The callback itself may release the watcher.
    FakeWatch v;
    v.home.mkdir(kDay);
    int calls = 0;
    auto events = std::make_unique<FakeFileEvents>();
    FakeFileEvents* fake = events.get();
    // Built without start(), whose callback only records. This one destroys the watcher in the
    // middle of its own delivery, so the watcher must not touch its members once the callback has
    // returned.
    v.watcher = SourceWatcher::create(
        v.home.path(),
        [&](SourceChanges) {
            ++calls;
            v.watcher.reset();
        },
        std::move(events), v.scheduler);
    ASSERT_TRUE(v.watcher);
    // `fake` is valid for this call only because the window is still open; the callback that runs
    // later destroys it with the watcher.
    fake->deliver({fake->event(v.at(kDay), Kind::modified, "rollout-2025-06-01-a.jsonl")});
    v.scheduler.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(v.watcher);
}

TEST(SourceWatcher, AHomeReachedThroughALinkMatchesTheEventPaths) {
    FakeWatch w;
    w.home.mkdir(kDay);
    w.home.mkdir("alias");
    std::string link = w.at("alias/home");
    w.home.symlink("alias/home", w.home.path());
    auto owned = std::make_unique<FakeFileEvents>();
    FakeFileEvents* events = owned.get();
    w.watcher = SourceWatcher::create(
        link, [&](SourceChanges c) { w.delivered.push_back(std::move(c)); }, std::move(owned),
        w.scheduler);
    ASSERT_TRUE(w.watcher);
    // Watched under the real path, although the watcher was given the link. If the link stayed in
    // its paths, events naming the real folder would not fall below its home and would be ignored.
    EXPECT_TRUE(events->isWatched(w.at(kDay)));
    events->deliver({events->event(w.at(kDay), Kind::modified, "rollout-2025-06-01-a.jsonl")});
    EXPECT_EQ(w.settle(), std::vector<SourceChanges>{changes({}, {}, {{"Codex", {w.at(kLog)}}})});
}

// ---- On real inotify and a real loop ----

constexpr double kPatience = 10.0;  // an upper bound only: waits end when the change arrives
// A file of its own kind, used as a marker: a change to it gives usage of Kimi, which the logs in
// these tests don't cause.
const std::string kSentinel = ".local/share/korvane/Usage/Kimi.json";

struct RealWatch {
    FixtureHome home;
    // Declared before the watcher, which uses the loop and so has to be destroyed first.
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    std::unique_ptr<SourceWatcher> watcher;
    std::vector<SourceChanges> delivered;
    size_t checked = 0;  // change sets already matched by earlier waits

    bool start() {
        // Written before the watcher exists, so that its creation isn't reported and its folder is
        // watched from the start.
        home.write(kSentinel, "{}");
        if (!loop) return false;
        auto events = InotifyFileEvents::open(*loop);
        if (!events) return false;
        watcher = SourceWatcher::create(
            home.path(),
            [this](SourceChanges c) {
                delivered.push_back(std::move(c));
                // Ends the current runFor(), so that waitFor() can look at the new change set at
                // once instead of sitting out its time.
                loop->quit();
            },
            std::move(events), *loop);
        return watcher != nullptr;
    }
    std::string at(const std::string& relative) const { return home.at(relative); }

    // Runs the loop until a change set after the last match satisfies `match`.
    bool waitFor(const std::function<bool(const SourceChanges&)>& match) {
        SystemClock clock;
        double deadline = clock.steady() + kPatience;
        for (;;) {
            // Goes through what has already arrived before running the loop. Change sets that
            // don't match are passed over for good, so waits must follow the order in which the
            // changes were made.
            for (; checked < delivered.size(); ++checked) {
                if (match(delivered[checked])) {
                    ++checked;
                    return true;
                }
            }
            double left = deadline - clock.steady();
            if (left <= 0) return false;
            // The time left shrinks with each turn, so a stream of change sets that don't match
            // can't stretch the wait beyond the deadline.
            loop->runFor(left);
        }
    }
    bool waitForFile(const std::string& source, const std::string& relative) {
        return waitFor([&](const SourceChanges& c) {
            auto it = c.files.find(source);
            return it != c.files.end() && it->second.count(at(relative));
        });
    }
    bool waitForSource(const std::string& source) {
        return waitFor([&](const SourceChanges& c) { return c.sources.count(source) > 0; });
    }
    bool waitForUsage(const std::string& source) {
        return waitFor([&](const SourceChanges& c) { return c.usage.count(source) > 0; });
    }
    // Events keep their order: once the sentinel's change arrives, so has everything before.
    bool sync() {
        // Besides waiting, this moves `checked` past all that came before, so the next wait can
        // only be met by a later change.
        home.append(kSentinel, " ");
        return waitForUsage("Kimi");
    }
};

TEST(SourceWatcherOnInotify, AppendingToALogReportsThatLog) {
    RealWatch w;
    w.home.write(kLog, "{}\n");
    ASSERT_TRUE(w.start());
    w.home.append(kLog, "{}\n");
    ASSERT_TRUE(w.waitForFile("Codex", kLog));
    // The exact comparison shows that an append asks for that one log and not for a full read.
    EXPECT_EQ(w.delivered.back(), changes({}, {}, {{"Codex", {w.at(kLog)}}}));
}

TEST(SourceWatcherOnInotify, ANewProjectFolderAndThenALogInIt) {
    RealWatch w;
    w.home.mkdir(".claude/projects");
    ASSERT_TRUE(w.start());
    w.home.mkdir(".claude/projects/-work-p");
    // Waiting here matters: the log must be written once the new folder is watched. Written
    // earlier, it could be covered by the full read and never be named as a file.
    ASSERT_TRUE(w.waitForSource("Claude Code"));
    w.home.write(".claude/projects/-work-p/s.jsonl", "{}\n");
    ASSERT_TRUE(w.waitForFile("Claude Code", ".claude/projects/-work-p/s.jsonl"));
}

TEST(SourceWatcherOnInotify, EachAtomicReplaceOfThePlanHistoryIsReported) {
    RealWatch w;
    const std::string history = kClaudeFolder + "/plan-usage-history.json";
    w.home.write(history, "{}");
    ASSERT_TRUE(w.start());
    // A replacement puts a new file under the old name, so a watch tied to the old file would go
    // silent after the first round. The second round shows that reports continue.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(writeFileAtomically(w.at(history), "{\"round\": 1}", 0600));
        ASSERT_TRUE(w.waitForUsage("Claude Code"));
        EXPECT_TRUE(w.delivered.back().sources.empty());
    }
}

TEST(SourceWatcherOnInotify, ARootDeletedAndMadeAgainIsWatchedAgain) {
    RealWatch w;
    w.home.write(kLog, "{}\n");
    ASSERT_TRUE(w.start());
    w.home.remove(".codex/sessions");
    ASSERT_TRUE(w.waitForSource("Codex"));
    // Deleting a tree causes several events, which may spread over more than one window. Without
    // this step a late one could satisfy the next wait before the tree is made again.
    ASSERT_TRUE(w.sync());
    w.home.write(kLog, "{}\n");
    ASSERT_TRUE(w.waitForSource("Codex"));
    // Shows that the new tree is really watched down to the day folder, and not just reported
    // once.
    w.home.append(kLog, "{}\n");
    ASSERT_TRUE(w.waitForFile("Codex", kLog));
}

TEST(SourceWatcherOnInotify, ARootMissingAtTheStartIsReportedWhenItAppears) {
    RealWatch w;
    ASSERT_TRUE(w.start());
    const std::string statuses =
        paths::homeRelative(paths::kKimiAgent) + "/conversation-statuses.json";
    // Makes the whole chain of folders and the file at once, while only the home's existing
    // folders can be watched.
    w.home.write(statuses, "{}");
    ASSERT_TRUE(w.waitForSource("Kimi"));
    // Clears what the first appearance caused, so the wait below needs the second write.
    ASSERT_TRUE(w.sync());
    w.home.write(statuses, "{\"a\": 1}");
    ASSERT_TRUE(w.waitForSource("Kimi"));
}

TEST(SourceWatcherOnInotify, AStormOfWritesGivesFewBoundedChangeSets) {
    RealWatch w;
    constexpr int kLogs = 10;
    constexpr int kWrites = 10000;
    std::set<std::string> logs;
    // The logs exist before the start, so the storm consists of appends alone. Their paths are
    // kept to compare with what is reported.
    for (int i = 0; i < kLogs; ++i)
        logs.insert(w.home.write(kDay + "/storm-" + std::to_string(i) + ".jsonl", ""));
    ASSERT_TRUE(w.start());

    SystemClock clock;
    double started = clock.steady();
    // The loop has to run on this thread while the writes go on, so that events are read during
    // the storm and not only after it.
    std::thread writer([&] {
        std::vector<Fd> fds;
        for (const auto& log : logs)
            fds.emplace_back(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        // The writes take turns over the logs: 10,000 over 10 files makes 1,000 for each.
        for (int i = 0; i < kWrites; ++i)
            if (::write(fds[static_cast<size_t>(i % kLogs)].get(), "{}\n", 3) != 3) break;
        // Events keep their order: once this one is seen, the storm has been delivered.
        Fd last(::open(w.at(kSentinel).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (::write(last.get(), " ", 1) != 1) return;
    });
    // Checked only after the join. A failing ASSERT returns from the test, and leaving with a
    // joinable thread would end the process.
    bool done = w.waitForUsage("Kimi");
    writer.join();
    ASSERT_TRUE(done);
    double elapsed = clock.steady() - started;

    // Windows never overlap and each lasts at least the latency.
    EXPECT_LE(static_cast<double>(w.delivered.size()), elapsed / SourceWatcher::kLatency + 2);
    std::set<std::string> seen;
    for (const auto& c : w.delivered) {
        // Lost events would give a full change set with sources in it, so this also shows that the
        // queue kept up.
        EXPECT_TRUE(c.sources.empty());
        for (const auto& [source, files] : c.files) {
            EXPECT_EQ(source, "Codex");
            EXPECT_LE(files.size(), static_cast<size_t>(kLogs));
            seen.insert(files.begin(), files.end());
        }
    }
    // Folding events together must not lose a log: each one turns up in at least one change set.
    EXPECT_EQ(seen, logs);
}

// Writes a home holding every source's data, in the shapes the agents keep.
void writeAgentHome(FixtureHome& home) {
    // WAL databases are the delicate case for the test that uses this home, because an ordinary
    // connection that only reads them can create files beside them.
    const char* wal = "PRAGMA journal_mode=WAL;";
    home.sqlite(".codex/state_5.sqlite",
                std::string(wal) +
                    "CREATE TABLE threads(id TEXT, rollout_path TEXT, title TEXT, source TEXT,"
                    " archived INTEGER, updated_at INTEGER, cwd TEXT);"
                    "INSERT INTO threads VALUES('0195f3c4-1111-7000-8000-000000000001', '" +
                    home.at(kLog) + "', 'Fix', 'cli', 0, 1, '/work/p');");
    home.write(kLog, "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/work/p\"}}\n");
    home.write(".codex/config.toml", "model = \"x\"\n");
    home.write(".claude/projects/-work-p/0195f3c4-2222.jsonl",
               "{\"type\":\"user\",\"cwd\":\"/work/p\"}\n");
    home.write(".dsh/sessions/-work-p/s1/session.v4.jsonl",
               "{\"type\":\"session\",\"version\":4,\"id\":\"s1\"}\n");
    home.write(".dsh/storages/workspace.json", "{\"global\":{\"archivedSessionIds\":[]}}");
    home.write(".dsh/storages/session_projcache/sessions/s1.json", "{\"record\":{}}");
    home.sqlite(".local/share/opencode/opencode.db",
                std::string(wal) +
                    "CREATE TABLE session(id TEXT, title TEXT, time_archived INTEGER);"
                    "CREATE TABLE message(id TEXT, session_id TEXT, data TEXT);"
                    "INSERT INTO session VALUES('ses_1', 'T', NULL);"
                    "INSERT INTO message VALUES('msg_1', 'ses_1', '{\"role\":\"user\"}');");
    home.write(".cache/opencode/models.json", "{\"p\":{\"models\":{}}}");
    home.sqlite(".minimax/v2/sqlite/runtime-state.sqlite",
                std::string(wal) +
                    "CREATE TABLE sessions(id TEXT, title TEXT);"
                    "INSERT INTO sessions VALUES('m1', 'T');");
    for (const char* doc : {"conversation-statuses", "conversation-context-usage",
                            "conversation-errors", "conversation-models"})
        home.write(paths::homeRelative(paths::kKimiAgent) + "/" + doc + ".json", "{}");
    home.write(".local/share/korvane/Usage/Codex.json", "{}");
    home.write(kClaudeFolder + "/plan-usage-history.json", "{}");
    home.writeSized(kBlob + "/1/00/1", 64);
}

// Reads the home the way the source readers do: databases queried read-only, every folder
// listed, every entry examined with lstat, every regular file read within a bound.
void readHomeLikeTheReaders(const std::string& home) {
    // The first path is wrapped by hand because all elements of the list must have one type, that
    // of the layout constants.
    for (std::string_view db : {std::string_view(".codex/state_5.sqlite"), paths::kOpenCodeDatabase,
                                paths::kMiniMaxDatabase}) {
        ReadOnlyDatabase database(paths::join(home, db));
        // The table names come from the database itself, so each table is read in full without a
        // list of them here.
        auto tables = database.query("SELECT name FROM sqlite_master WHERE type='table'");
        ASSERT_TRUE(tables) << db;
        for (const auto& row : *tables) {
            ASSERT_TRUE(database.query("SELECT * FROM \"" + row.at("name") + "\"")) << db;
        }
    }
    // A std::function, since the walk calls itself by name. A failing ASSERT inside leaves only
    // the current folder; the walk goes on in the others, and the failure is still recorded.
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        auto names = listDirectory(folder);
        ASSERT_TRUE(names) << folder;
        for (const auto& name : *names) {
            std::string path = paths::join(folder, name);
            struct stat st {};
            // lstat() describes a link itself, so a linked folder is neither entered nor read.
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
            if (S_ISDIR(st.st_mode)) {
                walk(path);
            } else if (S_ISREG(st.st_mode)) {
                EXPECT_TRUE(FileStamp::of(path)) << path;
                // 8 << 20 is 8 MiB, far above the small files that writeAgentHome() makes.
                EXPECT_TRUE(readRegularFile(path, 8 << 20, Links::refuse)) << path;
            }
        }
    };
    walk(home);
}

TEST(SourceWatcherOnInotify, AFullReadOfTheHomeCausesNoChangeSet) {
    RealWatch w;
    // Written before the start, so that creating the home gives no change set of its own.
    writeAgentHome(w.home);
    ASSERT_TRUE(w.start());
    // Twice: a first read that made files would show in the second.
    readHomeLikeTheReaders(w.home.path());
    readHomeLikeTheReaders(w.home.path());
    // A WAL database without its WAL file is read immutable: nothing is created beside it.
    ASSERT_NE(access(w.at(".codex/state_5.sqlite-wal").c_str(), F_OK), 0);
    ASSERT_NE(access(w.at(".codex/state_5.sqlite-shm").c_str(), F_OK), 0);

    // Whatever the reads caused would arrive before (or with) this change.
    w.home.append(".local/share/korvane/Usage/Codex.json", " ");
    // Takes whichever change set arrives first, so one caused by the reads can't be skipped over
    // on the way to the expected one.
    ASSERT_TRUE(w.waitFor([](const SourceChanges&) { return true; }));
    // Compares the full list: an extra change set before this one fails, and so does anything else
    // folded into the same window.
    EXPECT_EQ(w.delivered, std::vector<SourceChanges>{changes({}, {"Codex"})});
}

}  // namespace
}  // namespace korvane
