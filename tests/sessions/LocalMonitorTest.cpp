/*
 * Drives LocalMonitor through passes at made-up times and checks the sessions it lists and the
 * issues it keeps for each source. The first group swaps in a scripted Kimi reader, so failures,
 * retries, pausing and ageing can be followed to the second. The rest use the built-in readers on
 * homes written to disk: one compares a single-threaded monitor with one on eight threads, another
 * counts path resolutions. Monitors carry state from pass to pass, so the order of reads within a
 * test matters.
 */
#include "sessions/LocalMonitor.h"

#include <gtest/gtest.h>

#include "sessions/readers/ClaudeCodeSessions.h"
#include "sessions/readers/CodexSessions.h"
#include "support/FixtureHome.h"
#include "support/HostileHome.h"
#include "support/LogBuilders.h"
#include "support/SampleHome.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::only;

using testing::FixtureHome;

// A reader whose answers the test scripts.
class ScriptedReader final : public SourceReader {
  public:
    Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string&) override {
        ++reads;
        // A set failure wins over the sessions, which stay in place; clearing it makes the next
        // read succeed with them again.
        if (failure) return fail(*failure);
        return sessions;
    }
    void reset() override { ++resets; }

    std::vector<AgentEvent> sessions;
    std::optional<MonitorFailure> failure;
    int reads = 0;
    int resets = 0;
};

AgentEvent kimiSession(const std::string& id, Date date, Phase phase = Phase::running) {
    AgentEvent e;
    e.source = "Kimi";
    e.session = id;
    e.date = date;
    e.phase = phase;
    e.detail = "working";
    return e;
}

class MonitorWithKimi : public ::testing::Test {
  protected:
    MonitorWithKimi() : monitor(home.path(), readers()) {}
    LocalMonitor::Readers readers() {
        auto all = LocalMonitor::builtInReaders();
        auto owned = std::make_unique<ScriptedReader>();
        // The monitor takes ownership of the reader; this pointer is borrowed and good for as long
        // as the monitor lives.
        reader = owned.get();
        all["Kimi"] = std::move(owned);
        return all;
    }
    FixtureHome home;
    // Must be declared before monitor. readers() sets it while monitor is being initialized, and a
    // later nullptr initializer would wipe it out.
    ScriptedReader* reader = nullptr;
    LocalMonitor monitor;
};

TEST_F(MonitorWithKimi, FailuresBackOffTwoFourEightUpToThirtySeconds) {
    reader->failure = MonitorFailure::busy;
    Date now = 1000;
    std::vector<double> delays;
    for (int i = 0; i < 7; ++i) {
        // Forced, because the clock moves by one second per pass while the wait is already two
        // seconds after the first failure.
        monitor.read(only("Kimi"), {}, now, Force::yes);
        delays.push_back(monitor.issues().at("Kimi").delay);
        EXPECT_EQ(monitor.issues().at("Kimi").retryAt, now + delays.back());
        now += 1;
    }
    // The delay doubles from 2, and the fifth step would be 32 but is cut to 30.
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 30, 30, 30}));

    reader->failure.reset();
    monitor.read(only("Kimi"), {}, now, Force::yes);
    EXPECT_TRUE(monitor.issues().empty());
    reader->failure = MonitorFailure::unsupported;
    monitor.read(only("Kimi"), {}, now, Force::yes);
    // The success at this same time counts as lastSuccess, and the delay starts over at 2 instead
    // of going on from 30.
    EXPECT_EQ(monitor.issues().at("Kimi"),
              (SourceIssue{MonitorFailure::unsupported, now, now + 2, 2}));
}

TEST_F(MonitorWithKimi, UnforcedReadsWaitUntilRetryAt) {
    reader->failure = MonitorFailure::busy;
    // Fails at 1000 with a delay of 2, so the next try is due at 1002: 1001.999 is too early and
    // 1002 itself is enough. The second failure moves the wait to 1006, which the forced read at
    // 1002.5 ignores.
    monitor.read(only("Kimi"), {}, 1000, Force::no);
    ASSERT_EQ(reader->reads, 1);
    monitor.read(only("Kimi"), {}, 1001.999, Force::no);
    EXPECT_EQ(reader->reads, 1);
    monitor.read(only("Kimi"), {}, 1002, Force::no);
    EXPECT_EQ(reader->reads, 2);
    monitor.read(only("Kimi"), {}, 1002.5, Force::yes);
    EXPECT_EQ(reader->reads, 3);
}

TEST_F(MonitorWithKimi, MissingDataFirstReportsThenEmptiesTheSource) {
    reader->sessions = {kimiSession("a", 990)};
    EXPECT_EQ(monitor.read(only("Kimi"), {}, 1000, Force::no).size(), 1u);

    reader->failure = MonitorFailure::missing;
    // One missing result may be passing, so the session stays listed and an issue is raised.
    auto listed = monitor.read(only("Kimi"), {}, 1010, Force::no);
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(monitor.issues().at("Kimi").reason, MonitorFailure::missing);
    EXPECT_EQ(monitor.issues().at("Kimi").lastSuccess, 1000);

    // A second missing result in a row is believed: sessions and issue both go. The read is forced
    // because the retry is not due until 1012.
    EXPECT_TRUE(monitor.read(only("Kimi"), {}, 1011, Force::yes).empty());
    EXPECT_TRUE(monitor.issues().empty());
}

TEST_F(MonitorWithKimi, BusyThenMissingWithSessionsDoublesTheDelay) {
    reader->sessions = {kimiSession("a", 990)};
    monitor.read(only("Kimi"), {}, 1000, Force::no);
    reader->failure = MonitorFailure::busy;
    monitor.read(only("Kimi"), {}, 1001, Force::no);
    reader->failure = MonitorFailure::missing;
    monitor.read(only("Kimi"), {}, 1010, Force::no);
    // Busy at 1001 set the delay to 2. The missing result at 1010 doubles it to 4, hence the retry
    // at 1014, and lastSuccess is still the read at 1000. A change of reason does not restart the
    // delay.
    EXPECT_EQ(monitor.issues().at("Kimi"), (SourceIssue{MonitorFailure::missing, 1000, 1014, 4}));
}

TEST_F(MonitorWithKimi, StaleRunningSessionsAreShownIdleButStoredAsRead) {
    // At 4601 "old" is 3601 seconds old and turns idle, while "edge" is exactly 3600 and still
    // runs. "done" is far older but keeps its phase, as the rule touches running sessions alone.
    reader->sessions = {kimiSession("old", 1000), kimiSession("edge", 1001),
                        kimiSession("done", 0, Phase::done)};
    auto out = monitor.read(only("Kimi"), {}, 4601, Force::no);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].phase, Phase::idle);
    EXPECT_EQ(out[0].detail, "");
    EXPECT_EQ(out[1].phase, Phase::running);
    EXPECT_EQ(out[2].phase, Phase::done);
    // A later pass that reads nothing still applies the rule, from the stored record.
    auto later = monitor.read(SourceChanges{}, {}, 1500, Force::no);
    EXPECT_EQ(later[0].phase, Phase::running);
    EXPECT_EQ(later[0].detail, "working");
}

TEST_F(MonitorWithKimi, PausedSourcesAreForgottenAndNeverListed) {
    reader->sessions = {kimiSession("a", 990)};
    monitor.read(only("Kimi"), {}, 1000, Force::no);
    // Kimi is both changed and paused, and the pause wins: the reader is reset but not read, so
    // reads stays at 1.
    EXPECT_TRUE(monitor.read(only("Kimi"), {"Kimi"}, 1001, Force::no).empty());
    EXPECT_EQ(reader->resets, 1);
    EXPECT_EQ(reader->reads, 1);
    // Already forgotten: no second reset.
    monitor.read(SourceChanges{}, {"Kimi"}, 1002, Force::no);
    EXPECT_EQ(reader->resets, 1);
    // Once resumed, the source is read afresh and its session comes back.
    EXPECT_EQ(monitor.read(only("Kimi"), {}, 1003, Force::yes).size(), 1u);
}

TEST_F(MonitorWithKimi, UnknownSourcesReadAsEmptyAndNeverAppear) {
    reader->sessions = {kimiSession("a", 990)};
    SourceChanges changes = only("Kimi");
    // No reader has this name. It must neither disturb the Kimi read nor leave an issue behind.
    changes.sources.insert("Elsewhere");
    auto out = monitor.read(changes, {}, 1000, Force::no);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(monitor.issues().empty());
}

TEST(LocalMonitor, AnEmptyHomeHasNeitherSessionsNorIssues) {
    FixtureHome home;
    LocalMonitor monitor(home.path());
    EXPECT_TRUE(monitor.read(SourceChanges::all(), {}, 1000, Force::no).empty());
    EXPECT_TRUE(monitor.issues().empty());
}

// Only a root that does not exist is an absent agent; one that is a plain file, or lies below
// a plain file, cannot be listed and makes the source unavailable.
TEST(LocalMonitor, ARootThatIsAPlainFileIsUnavailableAndAMissingOneAbsent) {
    struct Case {
        const char* source;
        const char* file;  // written as a plain file; nothing else exists
        std::optional<MonitorFailure> issue;
    };
    const Case cases[] = {
        {"Codex", ".codex", MonitorFailure::unavailable},
        {"Codex", ".codex-elsewhere", std::nullopt},
        {"Claude Code", ".claude/projects", MonitorFailure::unavailable},
        {"Claude Code", ".claude", MonitorFailure::unavailable},
        {"Claude Code", ".claude-elsewhere", std::nullopt},
        {"DeepSeek Harness", ".dsh/sessions", MonitorFailure::unavailable},
        {"DeepSeek Harness", ".dsh", MonitorFailure::unavailable},
        {"DeepSeek Harness", ".dsh/storages", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + ": " + c.file);
        FixtureHome home;
        home.write(c.file, "not a folder");
        LocalMonitor monitor(home.path());
        EXPECT_TRUE(monitor.read(only(c.source), {}, 1000, Force::no).empty());
        auto issue = monitor.issues().find(c.source);
        // Stops here on a mismatch, before the iterator is dereferenced below; it may be the end
        // of the map.
        ASSERT_EQ(issue != monitor.issues().end(), c.issue.has_value());
        if (c.issue) {
            EXPECT_EQ(issue->second.reason, *c.issue);
        }
    }
}

// The same passes through a monitor on one thread (each log read and committed in turn) and
// one on many must give the same records, issues and per-log caches (path, stamp, seed,
// record, cursor), byte for byte.
class OneAndManyThreads {
  public:
    explicit OneAndManyThreads(const std::string& home)
        : m_serial(make(home, 1, m_serialLogs)), m_parallel(make(home, 8, m_parallelLogs)) {}

    // Gives both monitors the same pass and compares what comes out and what is kept. Forced, so a
    // source waiting after a failure is read again and its failures are compared too.
    void read(const SourceChanges& changes, Date now, const std::string& step) {
        SCOPED_TRACE(step);
        auto one = m_serial->read(changes, {}, now, Force::yes);
        auto many = m_parallel->read(changes, {}, now, Force::yes);
        // The lengths must agree before the records are indexed pairwise; on a mismatch the rest
        // of the pass is left out.
        ASSERT_EQ(one.size(), many.size());
        for (size_t i = 0; i < one.size(); ++i)
            EXPECT_EQ(one[i], many[i]) << "record " << i << " " << one[i].id();
        EXPECT_EQ(m_serial->issues(), m_parallel->issues());
        expectSameCache(m_serialLogs.codex->cache(), m_parallelLogs.codex->cache());
        expectSameCache(m_serialLogs.claude->cache(), m_parallelLogs.claude->cache());
        // Kept for the tests, which check that the home yielded enough records: two monitors that
        // found nothing would agree as well.
        listed = one.size();
        cached = m_serialLogs.codex->cache().entries().size() +
                 m_serialLogs.claude->cache().entries().size();
    }

    size_t listed = 0;
    size_t cached = 0;

  private:
    struct Logs {
        CodexSessions* codex = nullptr;
        ClaudeCodeSessions* claude = nullptr;
    };
    // Notes the two log readers before the map moves into the monitor, which then owns them. The
    // pointers in logs give access to their caches and must not outlive the monitor.
    static std::unique_ptr<LocalMonitor> make(const std::string& home, size_t threads, Logs& logs) {
        auto readers = LocalMonitor::builtInReaders();
        logs.codex = dynamic_cast<CodexSessions*>(readers.at(sources::kCodex).get());
        logs.claude = dynamic_cast<ClaudeCodeSessions*>(readers.at(sources::kClaudeCode).get());
        return std::make_unique<LocalMonitor>(home, std::move(readers), ReadThreads{threads});
    }
    static void expectSameCache(const LogCache& one, const LogCache& many) {
        ASSERT_EQ(one.entries().size(), many.entries().size());
        // Walks both caches in step. The sizes already match, so testing one end is enough, and
        // the key check makes sure the same log is compared on both sides.
        auto a = one.entries().begin();
        auto b = many.entries().begin();
        for (; a != one.entries().end(); ++a, ++b) {
            ASSERT_EQ(a->first, b->first);
            EXPECT_EQ(a->second.stamp, b->second.stamp) << a->first;
            EXPECT_EQ(a->second.checkpoint, b->second.checkpoint) << a->first;
            EXPECT_EQ(a->second.seed, b->second.seed) << a->first;
            EXPECT_EQ(a->second.event, b->second.event) << a->first;
            EXPECT_EQ(a->second.cursor, b->second.cursor) << a->first;
        }
    }

    // Declared before the monitors, because make() fills these while the monitors are being
    // initialized; the other order would reset the pointers to null afterwards.
    Logs m_serialLogs, m_parallelLogs;
    std::unique_ptr<LocalMonitor> m_serial, m_parallel;
};

TEST(LocalMonitorThreads, TheSampleHomeReadsTheSameOnOneAndManyThreads) {
    FixtureHome home;
    testing::writeSampleHome(home, 8e8);
    OneAndManyThreads monitors(home.path());
    monitors.read(SourceChanges::all(), 8e8, "first read");
    EXPECT_GT(monitors.listed, 10u);
    // A second pass over the same files a minute later starts from filled caches, so the cached
    // path is compared as well as the first read.
    monitors.read(SourceChanges::all(), 8e8 + 60, "refresh");
}

TEST(LocalMonitorThreads, AHostileHomeReadsTheSameOnOneAndManyThreadsAcrossChanges) {
    FixtureHome home;
    testing::writeHostileHome(home);
    OneAndManyThreads monitors(home.path());
    monitors.read(SourceChanges::all(), 8e8, "first read");
    EXPECT_GT(monitors.listed, 70u);
    EXPECT_GT(monitors.cached, 80u);
    for (int round = 1; round <= 3; ++round) {
        // Each round changes the home once and then reads three times: the named files alone,
        // everything, and everything again with nothing new. A cache entry left wrong by the
        // partial read would show in the later passes.
        auto touched = testing::changeHostileHome(home, round);
        SourceChanges changed;
        // Both sources get the same list, so each one is also handed paths that need not be its
        // own.
        changed.files[sources::kCodex] = touched;
        changed.files[sources::kClaudeCode] = touched;
        monitors.read(changed, 8e8 + round, "changed logs, round " + std::to_string(round));
        monitors.read(SourceChanges::all(), 8e8 + round,
                      "full read, round " + std::to_string(round));
        monitors.read(SourceChanges::all(), 8e8 + round,
                      "unchanged, round " + std::to_string(round));
    }
}

TEST(LocalMonitorThreads, ARefreshResolvesFoldersAndLinksButNoPlainLog) {
    FixtureHome home;
    std::string sql =
        "CREATE TABLE threads(id TEXT, rollout_path TEXT, title TEXT, cwd TEXT, source TEXT, "
        "archived INTEGER DEFAULT 0, updated_at INTEGER);";
    // Adds the thread row that ties a session id to its log path; the statements run when the
    // database is created below.
    auto row = [&](const std::string& id, const std::string& path) {
        sql += "INSERT INTO threads VALUES('" + id + "', '" + path + "', 'T', '/w', 'cli', 0, 1);";
    };
    // Spreads 60 logs of each agent over three day folders and six project folders, so each
    // project holds ten. Log 2 falls into p2, which is the file the link in p1 points to.
    for (int n = 0; n < 60; ++n) {
        char id[40];
        std::snprintf(id, sizeof id, "0195a3c2-7d41-7b10-9f2e-%012d", n);
        row(id, home.write(".codex/sessions/2025/06/0" + std::to_string(n % 3 + 1) + "/rollout-" +
                               id + ".jsonl",
                           testing::codex::taskStarted("t1")));
        home.write(".claude/projects/p" + std::to_string(n % 6) + "/" + id + ".jsonl",
                   testing::claude::user("Prompt"));
    }
    home.write(".codex/sessions/2025/07/01/rollout-a.jsonl", testing::codex::taskStarted("t1"));
    home.write(".codex/sessions/2025/07/01/rollout-b.jsonl",
               testing::codex::taskComplete("t1", "ok"));
    // The row stores the path of the link and not of its target, so this session must be found
    // through the link on each read.
    row("0195a3c2-7d41-7b10-9f2e-100000000001",
        home.symlink(".codex/sessions/links/rollout-1.jsonl", "../2025/07/01/rollout-a.jsonl"));
    home.sqlite(".codex/state_5.sqlite", sql);
    home.symlink(".claude/projects/p-alias", "p0");
    home.symlink(".claude/projects/p1/link.jsonl",
                 "../p2/0195a3c2-7d41-7b10-9f2e-000000000002.jsonl");

    int calls = 0;
    // Counts and then resolves for real. Both readers share the counter, so the total covers the
    // two agents.
    ResolvePath counting = [&](const std::string& path) {
        ++calls;
        return resolvePath(path);
    };
    auto readers = LocalMonitor::builtInReaders();
    readers[sources::kCodex] = std::make_unique<CodexSessions>(counting);
    readers[sources::kClaudeCode] = std::make_unique<ClaudeCodeSessions>(counting);
    LocalMonitor monitor(home.path(), std::move(readers), ReadThreads{4});
    auto first = monitor.read(SourceChanges::all(), {}, 8e8, Force::no);
    // 61 Codex threads, 60 of them plain and one linked, then 60 Claude Code logs, the ten of p0
    // again through p-alias, and the linked file in p1. The targets rollout-a and rollout-b add
    // nothing of their own.
    ASSERT_EQ(first.size(), 61u + 60u + 10u + 1u);

    // The first read had to get to know the folders and logs; counting from zero here measures a
    // refresh alone.
    calls = 0;
    monitor.read(SourceChanges::all(), {}, 8e8, Force::no);
    // Codex: its folder, the state database, the sessions folder, three day folders, one
    // link; Claude Code: the projects folder, the folder link, the file link (whose folder,
    // p2, is known by then). No plain log is resolved.
    EXPECT_EQ(calls, 6 + 1 + 3);

    // Every link is still resolved on every read: a retargeted one shows at once.
    home.remove(".codex/sessions/links/rollout-1.jsonl");
    // The link keeps its path and its database row, but now leads to a log whose task is complete.
    // A remembered target would still show the started task of rollout-a.
    home.symlink(".codex/sessions/links/rollout-1.jsonl", "../2025/07/01/rollout-b.jsonl");
    auto retargeted = monitor.read(SourceChanges::all(), {}, 8e8, Force::no);
    auto linked = std::find_if(retargeted.begin(), retargeted.end(), [](const AgentEvent& e) {
        return e.session == "0195a3c2-7d41-7b10-9f2e-100000000001";
    });
    ASSERT_NE(linked, retargeted.end());
    EXPECT_EQ(linked->phase, Phase::done);
}

}  // namespace
}  // namespace korvane
