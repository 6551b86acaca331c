/*
 * Drives the disk pipeline on fake time and checks which reads it makes and which results it hands
 * on. A table of scripts schedules changes, refreshes and time steps against a reader that records
 * its requests and can act in the middle of a read. Further tests destroy the pipeline before its
 * posted result runs and apply results directly to a panel model. The last one follows a real file
 * through the threaded worker, back through the scheduler to onResult, and into the model.
 */
#include "app/model/DiskPipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "app/model/DiskReader.h"
#include "app/model/PanelModel.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/FixtureHome.h"
#include "support/InMemoryVault.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::FixtureHome;
using Immediate = DiskPipeline::Immediate;
using Watcher = DiskPipeline::Watcher;

// The harness clock starts here, and the retry times in the table are offsets from it.
const Date kNow = dateFromUnix(1.76e9);

// What the fake reader was asked and what it answers. `during` runs inside a read, while the
// pipeline counts it as in flight.
struct ReaderScript {
    std::vector<DiskPipeline::Read> reads;
    // Gets the index of the current read, counted from 0. Scripts test it so that they act in the
    // first read only and not again in the reads they cause.
    std::function<void(size_t read)> during;
    std::set<size_t> throwing;  // reads (from 0) that throw
    // Keyed by read index, then by source. A read without an entry reports no issues, which is how
    // a source leaves back-off.
    std::map<size_t, std::map<std::string, SourceIssue>> issues;
};

// Holds only a reference to the script, which must outlive the pipeline that owns this reader.
class FakeReader final : public DiskReading {
  public:
    explicit FakeReader(ReaderScript& script) : m_script(script) {}
    Result snapshot(const SourceChanges& changes, const std::set<std::string>& paused,
                    Force force) override {
        const size_t index = m_script.reads.size();
        // Recorded before `during` and before the throw, so a read that fails or is stopped midway
        // still counts as made.
        m_script.reads.push_back({changes, paused, force});
        if (m_script.during) m_script.during(index);
        if (m_script.throwing.contains(index)) throw std::runtime_error("disk went away");
        Result result;
        result.events = std::vector<AgentEvent>{};
        if (auto it = m_script.issues.find(index); it != m_script.issues.end())
            result.issues = it->second;
        return result;
    }

  private:
    ReaderScript& m_script;
};

// A worker without a thread: it refuses every job.
class RefusingWorker final : public SerialWorker {
  public:
    // The job is discarded without running, so the reader is never called and the pipeline learns
    // of it only from the return value.
    bool post(Job) override { return false; }
};

enum class Worker { inline_, refusing };

// The pipeline is given references to the clock and scheduler, and its callbacks use the script,
// the paused set and the results. It is the last member, so it is built after all of these and
// destroyed before them.
struct Harness {
    explicit Harness(Worker worker = Worker::inline_)
        : pipeline(DiskPipeline::Dependencies{
              .scheduler = scheduler,
              .clock = clock,
              .worker = worker == Worker::inline_
                            ? std::unique_ptr<SerialWorker>(std::make_unique<InlineSerialWorker>())
                            : std::make_unique<RefusingWorker>(),
              .reader = std::make_unique<FakeReader>(script),
              .paused = [this] { return paused; }}) {
        // Keeps only the request. A read that is in `script.reads` but missing from `results` had
        // its result dropped.
        pipeline.onResult = [this](DiskReading::Result, const DiskPipeline::Read& read) {
            results.push_back(read);
        };
    }

    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    // Looked up through a callback each time the pipeline asks, so a script can pause a source in
    // the middle of a read.
    std::set<std::string> paused;
    ReaderScript script;
    std::vector<DiskPipeline::Read> results;  // reads whose result was handed on
    DiskPipeline pipeline;
};

// A change to one known file of a source, as opposed to sourcesOf(), which names whole sources
// without paths.
SourceChanges fileOf(const std::string& source, const std::string& path) {
    SourceChanges changes;
    changes.files[source] = {path};
    return changes;
}

SourceChanges sourcesOf(std::set<std::string> names) {
    SourceChanges changes;
    changes.sources = std::move(names);
    return changes;
}

struct ExpectedRead {
    SourceChanges changes;
    Force force;
    // Empty by default, so only rows about pausing need to spell it out.
    std::set<std::string> paused = {};
};

struct Row {
    const char* name;
    Worker worker;
    std::function<void(Harness&)> script;
    std::vector<ExpectedRead> reads;
    // Smaller than the number of reads when a read throws, is overtaken by a pause or is cut off
    // by stop().
    size_t handedOn;  // results that reached onResult
};

TEST(DiskPipeline, ReadsFollowTheBatchForceScanAndRetryRules) {
    SourceChanges codexAndClaude = fileOf("Codex", "/h/.codex/a.jsonl");
    codexAndClaude.merge(fileOf("Claude Code", "/h/.claude/projects/p/b.jsonl"));
    // The expected batch for three reports: one file each for Codex and Claude Code, plus the
    // whole of OpenCode.
    SourceChanges burst = codexAndClaude;
    burst.merge(sourcesOf({"OpenCode"}));
    SourceChanges kimiAndClaude = sourcesOf({"Kimi"});
    kimiAndClaude.merge(fileOf("Claude Code", "/h/.claude/projects/p/b.jsonl"));

    const std::vector<Row> rows = {
        {"three reports within 0.1 s make one read, 0.17 s after the first",
         Worker::inline_,
         [](Harness& h) {
             h.pipeline.schedule(fileOf("Codex", "/h/.codex/a.jsonl"), Immediate::no);
             h.scheduler.advance(0.05);
             h.pipeline.schedule(fileOf("Claude Code", "/h/.claude/projects/p/b.jsonl"),
                                 Immediate::no);
             h.scheduler.advance(0.05);
             h.pipeline.schedule(sourcesOf({"OpenCode"}), Immediate::no);
             // The time is now 0.169 s after the first report and only 0.069 s after the third.
             // The next step reaches 0.171 s, so a read there shows that later reports do not
             // restart the wait.
             h.scheduler.advance(0.069);
             EXPECT_TRUE(h.script.reads.empty());
             h.scheduler.advance(0.002);
             EXPECT_EQ(h.script.reads.size(), 1u);
             // Leaves time for a second read to show up if the batch had been split.
             h.scheduler.advance(1);
         },
         {{burst, Force::no}},
         1},
        {"a forced refresh during a read runs one forced read right after it",
         Worker::inline_,
         [](Harness& h) {
             h.script.during = [&h](size_t read) {
                 if (read != 0) return;
                 h.pipeline.schedule(fileOf("Kimi", "/h/k"), Immediate::no);
                 // A refresh covers all sources, so it takes over the Kimi change scheduled just
                 // before. No batch is left waiting, and the follow-up read is a single forced
                 // one.
                 h.pipeline.refresh();
                 EXPECT_FALSE(h.pipeline.batchWaiting());
             };
             h.pipeline.schedule(fileOf("Codex", "/h/.codex/a.jsonl"), Immediate::no);
             h.scheduler.advance(1);
         },
         {{fileOf("Codex", "/h/.codex/a.jsonl"), Force::no}, {SourceChanges::all(), Force::yes}},
         2},
        {"changes during a read wait for their own batch and are read together",
         Worker::inline_,
         [](Harness& h) {
             h.script.during = [&h](size_t read) {
                 if (read != 0) return;
                 // Neither change is immediate, so they may not ride on the end of the current
                 // read. They share one new batch, which is read without force.
                 h.pipeline.schedule(sourcesOf({"Kimi"}), Immediate::no);
                 h.pipeline.schedule(fileOf("Claude Code", "/h/.claude/projects/p/b.jsonl"),
                                     Immediate::no);
             };
             h.pipeline.schedule(fileOf("Codex", "/h/.codex/a.jsonl"), Immediate::yes);
             h.scheduler.runPosted();
             // The first read has ended, but the batch started during it still has its 0.17 s to
             // wait.
             EXPECT_EQ(h.script.reads.size(), 1u);
             h.scheduler.advance(0.171);
         },
         {{fileOf("Codex", "/h/.codex/a.jsonl"), Force::yes}, {kimiAndClaude, Force::no}},
         2},
        {"pausing a source during a read drops that read's whole result",
         Worker::inline_,
         [](Harness& h) {
             h.script.during = [&h](size_t read) {
                 // The read was requested with nothing paused. Its result may contain Kimi data,
                 // so all of it is dropped, the Codex part included.
                 if (read == 0) h.paused = {"Kimi"};
             };
             h.pipeline.schedule(sourcesOf({"Codex", "Kimi"}), Immediate::yes);
             h.scheduler.runPosted();
             EXPECT_TRUE(h.results.empty());
             // Asked again with Kimi paused, the pipeline takes Kimi out of the changes and passes
             // it as paused instead.
             h.pipeline.schedule(sourcesOf({"Codex", "Kimi"}), Immediate::yes);
             h.scheduler.runPosted();
         },
         {{sourcesOf({"Codex", "Kimi"}), Force::yes}, {sourcesOf({"Codex"}), Force::yes, {"Kimi"}}},
         1},
        {"with every source paused a refresh still forces a read of nothing",
         Worker::inline_,
         [](Harness& h) {
             h.paused = AgentEvent::builtInSources();
             h.pipeline.schedule(sourcesOf({"Codex"}), Immediate::no);  // nothing to read
             h.scheduler.advance(1);
             // Unlike the scheduled change above, a refresh is not skipped when nothing is left to
             // read. The reader still gets a forced request with empty changes.
             h.pipeline.refresh();
             h.scheduler.runPosted();
         },
         {{SourceChanges{}, Force::yes, AgentEvent::builtInSources()}},
         1},
        {"without a watcher a full scan runs every 5 s",
         Worker::inline_,
         [](Harness& h) {
             h.pipeline.start(Watcher::none);
             h.pipeline.refresh();
             // Ticks come every 2 s, so a scan runs on the first tick after it falls due. The one
             // due at 5 s runs at 6 s, and the next, due at 11 s, runs at 12 s.
             h.scheduler.advance(12.5);
         },
         {{SourceChanges::all(), Force::yes},
          {SourceChanges::all(), Force::no},
          {SourceChanges::all(), Force::no}},
         3},
        {"with a watcher every 45 s, counted from the last refresh",
         Worker::inline_,
         [](Harness& h) {
             h.pipeline.start(Watcher::running);
             h.pipeline.refresh();
             h.scheduler.advance(20);
             // Moves the next scan from 45 s to 65 s. Without that, a third read would already
             // show at the check below.
             h.pipeline.refresh();
             h.scheduler.advance(44.5);  // 64.5 s: the scan is due at 65 s
             EXPECT_EQ(h.script.reads.size(), 2u);
             h.scheduler.advance(2);
         },
         {{SourceChanges::all(), Force::yes},
          {SourceChanges::all(), Force::yes},
          {SourceChanges::all(), Force::no}},
         3},
        {"a wall-clock jump does not bring the periodic scan forward",
         Worker::inline_,
         [](Harness& h) {
             h.pipeline.start(Watcher::running);
             h.pipeline.refresh();
             // The wall clock now reads a day later, but only 40 s pass, which is under the 45 s
             // interval, so the refresh stays the only read.
             h.clock.setNow(kNow + 86400);
             h.scheduler.advance(40);
         },
         {{SourceChanges::all(), Force::yes}},
         1},
        {"the first tick without a refresh scans at once",
         Worker::inline_,
         [](Harness& h) {
             h.pipeline.start(Watcher::running);
             // One tick, at 2 s. With no earlier read to count from, the scan is due at once and
             // is not forced.
             h.scheduler.advance(2.2);
         },
         {{SourceChanges::all(), Force::no}},
         1},
        {"a source in back-off is read again alone on the tick after its retry time",
         Worker::inline_,
         [](Harness& h) {
             h.script.issues[0] = {{"OpenCode", SourceIssue{.reason = MonitorFailure::busy,
                                                            .lastSuccess = {},
                                                            .retryAt = kNow + 3,
                                                            .delay = 2}}};
             h.pipeline.start(Watcher::running);
             h.pipeline.refresh();
             h.scheduler.advance(2.1);  // tick at 2 s: not yet due
             EXPECT_EQ(h.script.reads.size(), 1u);
             // Ends at 32.1 s, before the 45 s scan, so the only further read can be the retry. It
             // names OpenCode alone and is not forced.
             h.scheduler.advance(30);  // tick at 4 s reads it; its next result has no issue
         },
         {{SourceChanges::all(), Force::yes}, {sourcesOf({"OpenCode"}), Force::no}},
         2},
        {"a retry that falls due with the periodic scan rides with the scan",
         Worker::inline_,
         [](Harness& h) {
             // At the 4 s tick neither the scan nor the retry is due. At 6 s both are, and since a
             // full scan includes OpenCode, no separate read may follow.
             h.script.issues[0] = {{"OpenCode", SourceIssue{.reason = MonitorFailure::busy,
                                                            .lastSuccess = {},
                                                            .retryAt = kNow + 5.5,
                                                            .delay = 4}}};
             h.pipeline.start(Watcher::none);
             h.pipeline.refresh();
             h.scheduler.advance(7);  // tick at 6 s: the scan is due (5 s), so is the retry
         },
         {{SourceChanges::all(), Force::yes}, {SourceChanges::all(), Force::no}},
         2},
        {"a read that throws still ends reading, and the next read runs",
         Worker::inline_,
         [](Harness& h) {
             // The failed read is recorded but has no result to hand on, so two reads give one
             // handed-on result.
             h.script.throwing = {0};
             h.pipeline.schedule(sourcesOf({"Codex"}), Immediate::yes);
             h.scheduler.runPosted();
             EXPECT_FALSE(h.pipeline.reading());
             h.pipeline.schedule(sourcesOf({"Kimi"}), Immediate::no);
             h.scheduler.advance(1);
         },
         {{sourcesOf({"Codex"}), Force::yes}, {sourcesOf({"Kimi"}), Force::no}},
         1},
        {"a stopped pipeline drops the read in flight and reads nothing more",
         Worker::inline_,
         [](Harness& h) {
             h.script.during = [&h](size_t read) {
                 if (read == 0) h.pipeline.stop();
             };
             h.pipeline.start(Watcher::none);
             // The inline worker reads within this call, so stop() has already run when it
             // returns. The schedule, refresh, tick and 30 s below all meet a stopped pipeline.
             h.pipeline.refresh();
             h.pipeline.schedule(sourcesOf({"Codex"}), Immediate::yes);
             h.pipeline.refresh();
             h.pipeline.tick();
             h.scheduler.advance(30);
         },
         {{SourceChanges::all(), Force::yes}},
         0},
        {"a worker that refuses the read still ends reading",
         Worker::refusing,
         [](Harness& h) {
             h.pipeline.schedule(sourcesOf({"Codex"}), Immediate::yes);
             // The refusal is not handled inside schedule(). Reading ends only when the posted
             // work runs, so callers see the same order as with a real read.
             EXPECT_TRUE(h.pipeline.reading());
             h.scheduler.runPosted();
         },
         {},
         0},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h(row.worker);
        row.script(h);
        // Holds for every row: whatever happened to its reads, the pipeline must not be left in
        // the reading state, which would block later ones.
        EXPECT_FALSE(h.pipeline.reading());
        // Stops here on a mismatch, because the loop below indexes both lists.
        ASSERT_EQ(h.script.reads.size(), row.reads.size());
        for (size_t i = 0; i < row.reads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(h.script.reads[i].changes, row.reads[i].changes);
            EXPECT_EQ(h.script.reads[i].force, row.reads[i].force);
            EXPECT_EQ(h.script.reads[i].paused, row.reads[i].paused);
        }
        EXPECT_EQ(h.results.size(), row.handedOn);
    }
}

// With the inline worker the read completes within refresh(), but its result waits in the
// scheduler until after the pipeline is destroyed. The posted task must notice that and not call
// onResult.
TEST(DiskPipeline, AResultPostedAfterThePipelineWentAwayIsDropped) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    // Declared outside the inner block, so the recorded read can be checked after the pipeline and
    // its reader are gone.
    ReaderScript script;
    int handedOn = 0;
    {
        // No `paused` callback is given, so the pipeline has to work without one.
        DiskPipeline pipeline({.scheduler = scheduler,
                               .clock = clock,
                               .worker = std::make_unique<InlineSerialWorker>(),
                               .reader = std::make_unique<FakeReader>(script)});
        pipeline.onResult = [&](DiskReading::Result, const DiskPipeline::Read&) { ++handedOn; };
        pipeline.refresh();
    }
    scheduler.runPosted();
    EXPECT_EQ(script.reads.size(), 1u);
    EXPECT_EQ(handedOn, 0);
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

// A panel model on the given time, reaching no keyring, network or Codex app server; counts
// its Codex reads and the fields it announced.
struct Model {
    Model(Scheduler& scheduler, const Clock& clock)
        : model(PanelModel::Dependencies{
              .scheduler = scheduler,
              .clock = clock,
              .defaults = &defaults,
              .subscriptions = SubscriptionMonitor::create(
                  scheduler, clock, &defaults, std::make_shared<testing::InMemoryVault>(scheduler),
                  std::make_shared<testing::FakeTransport>()),
              .codexRead = [this](CodexLimits::Completion done) -> CodexLimitChecks::Running {
                  ++codexReads;
                  // Answers as a failed read from within the call itself, so no read stays open
                  // and there is no token to return.
                  done(std::nullopt);
                  return nullptr;
              }}) {
        model.addObserver([this](const PanelModel::Changes& changes) {
            // Collects the union over all announcements, so a test clears it before the step it
            // wants to look at.
            announced.insert(changes.begin(), changes.end());
        });
    }

    // Declared before the model, which keeps a pointer to it and must be destroyed first.
    MemoryDefaults defaults;
    int codexReads = 0;
    std::set<PanelField> announced;
    PanelModel model;
};

TEST(DiskPipeline, ApplyingAssignsOnlyWhatDiffers) {
    FakeClock clock{kNow};
    FakeScheduler scheduler{clock};
    Model m(scheduler, clock);
    scheduler.runPosted();
    // Forgets what the model announced while starting up, so the exact comparison below sees only
    // the applied result.
    m.announced.clear();
    const DiskPipeline::Read partial{fileOf("Codex", "/h/.codex/a.jsonl"), {}, Force::no};

    // A partial read that found the same sessions: only its new issues are assigned.
    DiskReading::Result result;
    result.issues["OpenCode"] = SourceIssue{
        .reason = MonitorFailure::busy, .lastSuccess = {}, .retryAt = kNow + 2, .delay = 2};
    // Passes a copy, because the same result is applied again and then extended.
    applyDiskResult(m.model, result, partial, clock.now());
    scheduler.runPosted();
    EXPECT_EQ(m.announced, std::set<PanelField>{PanelField::sourceIssues});
    // Only a full read checks the Codex limits, and this one covered a single file.
    EXPECT_EQ(m.codexReads, 0);

    // The same again changes nothing.
    m.announced.clear();
    applyDiskResult(m.model, result, partial, clock.now());
    scheduler.runPosted();
    EXPECT_TRUE(m.announced.empty());

    // A full read hands on its sessions and checks the Codex limits.
    AgentEvent session;
    session.source = "Codex";
    session.session = "s1";
    session.phase = Phase::running;
    session.date = kNow - 5;
    result.events = std::vector<AgentEvent>{session};
    result.diagnostics = AgentDiagnostics{};
    // The issues are the same as before, so sessions must be announced and sourceIssues must not,
    // even though this read is full and forced.
    applyDiskResult(m.model, result, {SourceChanges::all(), {}, Force::yes}, clock.now());
    scheduler.runPosted();
    EXPECT_TRUE(m.announced.contains(PanelField::sessions));
    EXPECT_FALSE(m.announced.contains(PanelField::sourceIssues));
    ASSERT_EQ(m.model.sessions().size(), 1u);
    EXPECT_EQ(m.codexReads, 1);
}

// Forwards to a FakeScheduler and wakes the test thread on every post, so a test can wait
// for the worker's result instead of sleeping.
class WakingScheduler final : public Scheduler {
  public:
    explicit WakingScheduler(FakeScheduler& inner) : m_inner(inner) {}
    void post(Task task) override {
        // Queued before the count goes up, so a thread woken by the new count finds the task
        // already there.
        m_inner.post(std::move(task));
        {
            std::lock_guard lock(m_mutex);
            ++m_posts;
        }
        m_wake.notify_all();
    }
    Handle after(double seconds, Task task) override {
        return m_inner.after(seconds, std::move(task));
    }
    // Timers pass straight through and wake nobody, since they fire only when the test itself
    // advances the fake clock.
    Handle every(double seconds, Task task, double tolerance) override {
        return m_inner.every(seconds, std::move(task), tolerance);
    }
    // Runs what is posted until `done` holds; false after 10 s without it.
    bool runUntil(const std::function<bool()>& done) {
        // Real time, because the worker is a real thread. It is one limit for the whole call and
        // does not restart with each post.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            uint64_t seen;
            {
                std::lock_guard lock(m_mutex);
                // Read before the queue is run. A post that arrives during runPosted() or done()
                // then makes the counts differ, and the wait below returns at once instead of
                // missing it.
                seen = m_posts;
            }
            m_inner.runPosted();
            if (done()) return true;
            std::unique_lock lock(m_mutex);
            // False only when the time is up and nothing new was posted. Otherwise the loop runs
            // the new tasks and asks `done` again.
            if (!m_wake.wait_until(lock, deadline, [&] { return m_posts != seen; })) return false;
        }
    }

  private:
    FakeScheduler& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by `m_mutex`, as the worker thread raises it while the test thread compares it.
    uint64_t m_posts = 0;
};

TEST(DiskPipeline, AChangeOnDiskReachesTheModelThroughTheThreadedWorker) {
    namespace claude = testing::claude;
    FixtureHome home;
    FakeClock clock(dateFromUnix(1.75e9));
    FakeScheduler fake(clock);
    WakingScheduler scheduler(fake);
    const std::string relative = ".claude/projects/p/s1.jsonl";
    const std::string log = home.write(relative, claude::user("hello"));
    // The file is written in real time but judged on the fake clock, so its age is set to 10 s on
    // that clock.
    home.setModified(relative, clock.now() - 10);

    // Built before the pipeline and so destroyed after it, because the pipeline's callbacks use
    // the model.
    Model m(scheduler, clock);
    PanelModel& model = m.model;
    DiskPipeline pipeline({.scheduler = scheduler,
                           .clock = clock,
                           .worker = std::make_unique<ThreadedSerialWorker>(),
                           .reader = std::make_unique<DiskReader>(home.path(), clock),
                           .paused = [&] { return model.settings().paused(); }});
    // The read runs on the worker thread, but this runs from runPosted() on the test thread, so
    // the model is touched by one thread only.
    pipeline.onResult = [&](DiskReading::Result result, const DiskPipeline::Read& read) {
        applyDiskResult(model, std::move(result), read, clock.now());
    };
    auto phase = [&]() -> std::optional<Phase> {
        // Empty unless there is exactly one session, so a missing or duplicated session fails the
        // checks below too.
        if (model.sessions().size() != 1) return std::nullopt;
        return model.sessions()[0].phase;
    };

    pipeline.refresh();
    // Reading ends once the posted result has been processed, so the model can be examined right
    // after this.
    ASSERT_TRUE(scheduler.runUntil([&] { return !pipeline.reading(); }));
    ASSERT_TRUE(phase());
    EXPECT_NE(*phase(), Phase::done);
    EXPECT_FALSE(model.loadingSessions());

    home.append(relative, claude::assistantText("done", "end_turn"));
    // Reports the change by its path, the way a watcher would, and leaves it to fromPaths() to
    // find the source from the place under the home directory.
    pipeline.schedule(SourceChanges::fromPaths({log}, home.path()), Immediate::no);
    // Ends the batch wait on the fake clock and starts the read. The result arrives from the
    // worker in real time, which is why the next line waits for it.
    fake.advance(DiskPipeline::kBatch);
    EXPECT_TRUE(scheduler.runUntil([&] { return phase() == Phase::done; }));
    EXPECT_FALSE(pipeline.reading());
}

}  // namespace
}  // namespace korvane
