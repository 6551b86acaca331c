/*
 * Runs the inotify watcher against real folders and a real event loop and checks which events
 * arrive, in what order and in how large batches. Events go from the watcher through
 * GatedScheduler::post into the loop, and from there to the Harness sink, which stores the batch
 * and quits the loop so that runUntil can test its condition again. Closing the gate holds the
 * reader inside post, which is how a backlog is built up. Each test has to set its watch before it
 * touches the files, since inotify reports only what happens afterwards.
 */
#include "platform/InotifyFileEvents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;
using Event = FileEvents::Event;
using Kind = FileEvents::Kind;
using Scope = FileEvents::Scope;

// Seconds allowed for one whole runUntil call, however many batches arrive during it; only a
// failing wait uses them up.
constexpr double kPatience = 5.0;

// Forwards to the loop, except that `post` blocks while the gate is closed: a main thread
// that does not keep up. Counts posts.
class GatedScheduler final : public Scheduler {
  public:
    explicit GatedScheduler(EventLoop& loop) : m_loop(loop) {}
    void post(Task task) override {
        // The count rises before the gate is checked, so waitForPost can see a post that is still
        // blocked here.
        std::unique_lock lock(m_mutex);
        ++m_posts;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        // Unlocked before forwarding, so that the loop's own post never runs under this mutex.
        lock.unlock();
        m_loop.post(std::move(task));
    }
    Handle after(double seconds, Task task) override { return m_loop.after(seconds, task); }
    Handle every(double seconds, Task task, double tolerance) override {
        return m_loop.every(seconds, task, tolerance);
    }
    void setOpen(bool open) {
        std::lock_guard lock(m_mutex);
        m_open = open;
        // Posters and waitForPost share one condition variable, so everyone is woken and each
        // checks its own condition.
        m_changed.notify_all();
    }
    bool waitForPost() {
        // The count never goes back to zero: this waits for the first post since construction and
        // returns at once after that, even if the post was forwarded long ago.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_posts > 0; });
    }

  private:
    EventLoop& m_loop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_posts = 0;
};

// A real loop and inotify instance; the sink collects batches and ends the running wait.
struct Harness {
    // Declared before the scheduler, which keeps a reference to it, and therefore destroyed after
    // it.
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    GatedScheduler scheduler{*loop};
    std::unique_ptr<InotifyFileEvents> events;
    std::vector<std::vector<Event>> batches;

    explicit Harness(size_t maxPending = InotifyFileEvents::kMaxPending) {
        events = InotifyFileEvents::open(scheduler, maxPending);
        // The sink is set only on a watcher that opened. Otherwise events stays null and ready()
        // is false, so a test must check ready() before it uses events.
        if (!events) return;
        events->setSink([this](std::vector<Event> batch) {
            batches.push_back(std::move(batch));
            // Ends the current runFor early, so the waiting test looks at each batch as it comes
            // instead of sleeping until its deadline.
            loop->quit();
        });
    }
    ~Harness() {
        scheduler.setOpen(true);  // a stalled reader must finish before it can be joined
        // The sink writes to batches, which is declared after events and would be destroyed before
        // it. Resetting here ends the watcher while batches still exists.
        events.reset();
    }
    bool ready() const { return loop && events; }

    std::vector<Event> all() const {
        std::vector<Event> out;
        for (const auto& batch : batches)
            out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
    // Runs the loop until `done` holds or the patience runs out.
    bool runUntil(const std::function<bool()>& done) {
        SystemClock clock;
        double deadline = clock.steady() + kPatience;
        // The condition is tested before the time, so one that already holds succeeds without
        // running the loop.
        while (!done()) {
            double left = deadline - clock.steady();
            if (left <= 0) return false;
            // Only the remaining time is granted: if a batch arrives after 2 seconds and does not
            // satisfy the condition, the next pass gets 3.
            loop->runFor(left);
        }
        return true;
    }
    bool seen(Kind kind, const std::string& name) {
        // Compares only kind and name, so a match may come from any watch and may be a file or a
        // folder.
        for (const auto& event : all())
            if (event.kind == kind && event.name == name) return true;
        return false;
    }
};

// For failure messages: each event becomes its kind's number, a "d" if it is a directory, a colon
// and the name.
std::string describe(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events)
        out += std::to_string(static_cast<int>(e.kind)) + (e.directory ? "d:" : ":") + e.name + " ";
    return out;
}

struct Row {
    const char* name;
    Scope scope;
    std::function<void(FixtureHome&)> act;  // inside the watched folder "w"
    std::vector<Event> expected;            // with the watch id filled in by the test
};

// Each row gets its own home, holding one file and one empty subfolder, so no row sees another's
// changes. The events of "w" must equal the expected list exactly; an extra, missing or reordered
// event fails the row.
TEST(InotifyFileEvents, ReportsChangesOfEntriesAndNeverReadsOrCloses) {
    auto ev = [](Kind kind, const char* name, bool directory = false) {
        // The 0 is only a placeholder: the real watch id is known once the row runs and is filled
        // in before the comparison.
        return Event{0, kind, directory, name};
    };
    const std::vector<Row> rows = {
        {"create",
         Scope::entries,
         [](FixtureHome& h) { h.write("w/new", "x"); },
         {ev(Kind::created, "new"), ev(Kind::modified, "new")}},
        {"append",
         Scope::entries,
         [](FixtureHome& h) { h.append("w/file", "more"); },
         {ev(Kind::modified, "file")}},
        {"reads, listings and status calls",
         Scope::entries,
         [](FixtureHome& h) {
             // inotify can report opens, reads and closes as well. None of them changes an entry,
             // so none may reach the sink.
             EXPECT_TRUE(readRegularFile(h.at("w/file"), 1 << 20));
             EXPECT_TRUE(listDirectory(h.at("w")));
             struct stat st {};
             EXPECT_EQ(lstat(h.at("w/file").c_str(), &st), 0);
         },
         {}},
        {"read-write open closed without writing",
         Scope::entries,
         [](FixtureHome& h) {
             // inotify has a close event for descriptors opened for writing that fires even if
             // nothing was written. A watcher that took it for a change would fail this row.
             Fd fd(::open(h.at("w/file").c_str(), O_RDWR | O_CLOEXEC));
             EXPECT_TRUE(fd);
         },
         {}},
        {"chmod",
         Scope::entries,
         [](FixtureHome& h) { EXPECT_EQ(chmod(h.at("w/file").c_str(), 0600), 0); },
         {ev(Kind::attributes, "file")}},
        {"touch",
         Scope::entries,
         [](FixtureHome& h) { h.setModified("w/file", 1000); },
         {ev(Kind::attributes, "file")}},
        {"unlink",
         Scope::entries,
         [](FixtureHome& h) { h.remove("w/file"); },
         {ev(Kind::removed, "file")}},
        {"rename",
         Scope::entries,
         [](FixtureHome& h) {
             // The kernel reports a rename inside one folder as a departure and an arrival; the
             // sink has to see them as removed and then created, in that order.
             EXPECT_EQ(rename(h.at("w/file").c_str(), h.at("w/renamed").c_str()), 0);
         },
         {ev(Kind::removed, "file"), ev(Kind::created, "renamed")}},
        {"mkdir and rmdir",
         Scope::entries,
         [](FixtureHome& h) {
             h.mkdir("w/d");
             h.remove("w/d");
         },
         {ev(Kind::created, "d", true), ev(Kind::removed, "d", true)}},
        {"changes inside a subfolder",
         Scope::entries,
         [](FixtureHome& h) { h.write("w/sub/inner", "x"); },
         {}},
        {"appearance: create",
         Scope::appearance,
         [](FixtureHome& h) { h.write("w/new", "x"); },
         {ev(Kind::created, "new")}},
        {"appearance: append, chmod, unlink",
         Scope::appearance,
         [](FixtureHome& h) {
             // Three changes that the entries scope reports in the rows above, and that this scope
             // must leave out.
             h.append("w/file", "more");
             EXPECT_EQ(chmod(h.at("w/file").c_str(), 0600), 0);
             h.remove("w/file");
         },
         {}},
        {"appearance: mkdir",
         Scope::appearance,
         [](FixtureHome& h) { h.mkdir("w/d"); },
         {ev(Kind::created, "d", true)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FixtureHome home;
        home.write("w/file", "content");
        home.mkdir("w/sub");
        // Made before the watches exist, so that the later append shows up as a modification of a
        // known file.
        home.write("marker/sentinel", "");
        Harness harness;
        ASSERT_TRUE(harness.ready());
        auto watch = harness.events->watch(home.at("w"), row.scope, Links::refuse);
        // A second folder on the same inotify instance shares its event queue. That lets its event
        // mark the end of the row's events, which also makes "nothing was reported" testable
        // without a fixed sleep.
        auto marker = harness.events->watch(home.at("marker"), Scope::entries, Links::refuse);
        ASSERT_TRUE(watch && marker);

        row.act(home);
        // Events keep their order, so once the marker's arrives everything before it has.
        home.append("marker/sentinel", "x");
        ASSERT_TRUE(harness.runUntil([&] { return harness.seen(Kind::modified, "sentinel"); }));

        std::vector<Event> got;
        // Drops the marker's own events and keeps the rest in order of arrival.
        for (const auto& event : harness.all())
            if (event.watch == *watch) got.push_back(event);
        std::vector<Event> expected = row.expected;
        for (auto& event : expected)
            event.watch = *watch;
        EXPECT_EQ(got, expected) << describe(got);
    }
}

// The end of the folder must be reported even under the appearance scope, which leaves out
// removals of entries. After a rename the folder still exists under its new name, so the watcher
// cannot rely on the kernel dropping the watch by itself.
TEST(InotifyFileEvents, TheWatchedFolderGoingAwayEndsItsWatch) {
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved away" : "deleted");
        FixtureHome home;
        home.write("w/file", "x");
        Harness harness;
        ASSERT_TRUE(harness.ready());
        auto watch = harness.events->watch(home.at("w"), Scope::appearance, Links::refuse);
        ASSERT_TRUE(watch);
        if (moved) {
            ASSERT_EQ(rename(home.at("w").c_str(), home.at("elsewhere").c_str()), 0);
        } else {
            home.remove("w");
        }
        ASSERT_TRUE(harness.runUntil([&] {
            for (const auto& event : harness.all())
                if (event.kind == Kind::gone && event.watch == *watch) return true;
            return false;
        }));
    }
}

TEST(InotifyFileEvents, WatchesOnlyFoldersAndFollowsLinksOnlyWhenAsked) {
    FixtureHome home;
    home.mkdir("folder");
    home.write("file", "x");
    home.symlink("link", home.at("folder"));
    Harness harness;
    ASSERT_TRUE(harness.ready());
    using Failure = FileEvents::WatchFailure;
    struct Case {
        const char* path;
        Links links;
        bool watched;
    };
    // The link is tried both ways: refused it fails, followed it leads to the folder. A plain file
    // fails with the same error as a missing path, although it exists.
    for (const Case& c : {Case{"folder", Links::refuse, true},
                          Case{"missing", Links::follow, false}, Case{"file", Links::follow, false},
                          Case{"link", Links::refuse, false}, Case{"link", Links::follow, true}}) {
        SCOPED_TRACE(c.path);
        auto watch = harness.events->watch(home.at(c.path), Scope::entries, c.links);
        EXPECT_EQ(watch.has_value(), c.watched);
        if (!watch) {
            EXPECT_EQ(watch.error(), Failure::vanished);
        }
    }
    // One folder, one watch: a second request (here through the link) gets the same id.
    auto first = harness.events->watch(home.at("folder"), Scope::appearance, Links::refuse);
    // The scope differs as well, and still the id stays the same. inotify itself keeps one watch
    // per inode and instance, whatever path led to it.
    auto second = harness.events->watch(home.at("link"), Scope::entries, Links::follow);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

enum class Storm { alternatingWrites, newFiles };

// Alternating writes to two files (which the kernel cannot merge) or new files in "w".
void storm(FixtureHome& home, Storm kind, size_t count) {
    if (kind == Storm::newFiles) {
        for (size_t i = 0; i < count; ++i) {
            Fd fd(::open(home.at("w/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                         0600));
            // A failed ASSERT returns only from this helper, not from the test that called it, and
            // it needs a function returning void.
            ASSERT_TRUE(fd);
        }
        return;
    }
    Fd a(::open(home.at("w/a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    Fd b(::open(home.at("w/b").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(a && b);
    // The kernel merges a new event only with an equal one at the tail of its queue. Writes go to
    // b, a, b, a and so on, so no two neighbours are equal and each write takes a place of its
    // own.
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(::write((i % 2 ? a : b).get(), "x", 1), 1);
}

// The limit can be tuned per system, so the test reads it to be sure of exceeding it. If the file
// cannot be opened or parsed, 16384 is used, which gives 16384 + 4096 = 20480 writes in the first
// case.
size_t kernelQueueLimit() {
    size_t limit = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%zu", &limit) != 1) limit = 16384;
        std::fclose(f);
    }
    return limit;
}

// Checks the two ways a backlog can overflow, in the kernel's queue and in the watcher's own
// pending list, and that repeated changes fold instead of piling up. The first case allows
// 16777216 pending events, so that the watcher's own limit stays out of the way; the second allows
// 100 against 3000 new files.
TEST(InotifyFileEvents, ABacklogStaysBoundedWhileTheMainThreadLags) {
    struct Case {
        const char* name;
        size_t maxPending;
        Storm kind;
        size_t count;
        bool overflow;  // whether the backlog ends in one overflow event
        // Upper bound for every batch of the case, not only the last.
        size_t largestBatch;
    };
    const Case cases[] = {
        {"the kernel's queue overflows", size_t{1} << 24, Storm::alternatingWrites,
         kernelQueueLimit() + 4096, true, 5},
        {"more events waiting than allowed", 100, Storm::newFiles, 3000, true, 100},
        // At most the three creations (a, b, end) and one modification of each file.
        {"repeated writes fold", InotifyFileEvents::kMaxPending, Storm::alternatingWrites, 3000,
         false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        home.mkdir("w");
        Harness harness(c.maxPending);
        ASSERT_TRUE(harness.ready());
        ASSERT_TRUE(harness.events->watch(home.at("w"), Scope::entries, Links::refuse));
        // The reader stalls in its first hand-over; the rest waits in the kernel.
        harness.scheduler.setOpen(false);
        storm(home, c.kind, c.count);
        home.write("w/end", "");
        // Opening the gate before the reader has reached it would let events through as they come,
        // and no backlog would be tested.
        ASSERT_TRUE(harness.scheduler.waitForPost());
        harness.scheduler.setOpen(true);
        // Either event ends the wait. After an overflow the creation of "end" may be among the
        // lost events, so waiting for it alone could time out.
        ASSERT_TRUE(harness.runUntil([&] {
            return harness.seen(Kind::overflow, "") || harness.seen(Kind::created, "end");
        }));
        EXPECT_EQ(harness.seen(Kind::overflow, ""), c.overflow);
        size_t largest = 0;
        for (const auto& batch : harness.batches)
            largest = std::max(largest, batch.size());
        EXPECT_LE(largest, c.largestBatch);
        if (c.overflow) {
            // The overflow comes alone, in a batch of its own, and with watch -1, because the loss
            // does not belong to one folder.
            EXPECT_EQ(harness.batches.back(),
                      (std::vector<Event>{Event{-1, Kind::overflow, false, {}}}));
        }
    }
}

TEST(InotifyFileEvents, NothingReachesTheSinkAfterDestruction) {
    FixtureHome home;
    home.mkdir("w");
    Harness harness;
    ASSERT_TRUE(harness.ready());
    ASSERT_TRUE(harness.events->watch(home.at("w"), Scope::entries, Links::refuse));
    home.write("w/file", "x");
    ASSERT_TRUE(harness.scheduler.waitForPost());  // a delivery is queued in the loop
    // The delivery is still queued in the loop at this point. The pass below gives it its turn,
    // and it must find out that the watcher is gone instead of calling the sink.
    harness.events.reset();
    harness.loop->runFor(0);
    EXPECT_TRUE(harness.batches.empty());
}

}  // namespace
}  // namespace korvane
