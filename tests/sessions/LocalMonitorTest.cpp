#include "sessions/LocalMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "core/Json.h"
#include "support/FixtureHome.h"
#include "support/Unprivileged.h"

namespace korvane {
namespace {

using testing::FixtureHome;

const std::string kThread1 = "11111111-2222-3333-4444-555555555555";
const std::string kThread2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

std::string line(const Json& value) {
    return writeJson(value) + "\n";
}

std::string codexStarted(const std::string& turn) {
    return line({{"timestamp", "2025-06-01T10:00:00Z"},
                 {"type", "event_msg"},
                 {"payload", {{"type", "task_started"}, {"turn_id", turn}}}});
}
std::string codexDone(const std::string& turn, const std::string& message) {
    return line(
        {{"timestamp", "2025-06-01T10:01:00Z"},
         {"type", "event_msg"},
         {"payload",
          {{"type", "task_complete"}, {"turn_id", turn}, {"last_agent_message", message}}}});
}
std::string claudePrompt(const std::string& cwd, const std::string& text) {
    return line(
        {{"type", "user"}, {"cwd", cwd}, {"promptId", "p1"}, {"message", {{"content", text}}}});
}

const char* kThreadsSchema =
    "CREATE TABLE threads(id TEXT, rollout_path TEXT, title TEXT, name TEXT, cwd TEXT, "
    "git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
    "archived INTEGER DEFAULT 0, updated_at INTEGER DEFAULT 0);";

std::string sqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string insertThread(const std::string& id, const std::string& rollout,
                         const std::string& title, int updated, const std::string& extra = "") {
    return "INSERT INTO threads(id, rollout_path, title, cwd, source, model, updated_at" +
           std::string(extra.empty() ? "" : ", name") + ") VALUES(" + sqlText(id) + ", " +
           sqlText(rollout) + ", " + sqlText(title) + ", '/work/p', 'cli', 'gpt-x', " +
           std::to_string(updated) + (extra.empty() ? "" : ", " + sqlText(extra)) + ");";
}

// A reader whose answers the test scripts.
class ScriptedReader final : public SourceReader {
  public:
    Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string&) override {
        ++reads;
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

SourceChanges only(const std::string& source) {
    SourceChanges c;
    c.sources = {source};
    return c;
}

class MonitorWithKimi : public ::testing::Test {
  protected:
    MonitorWithKimi() : monitor(home.path()) {
        auto owned = std::make_unique<ScriptedReader>();
        reader = owned.get();
        monitor.setReader("Kimi", std::move(owned));
    }
    FixtureHome home;
    LocalMonitor monitor;
    ScriptedReader* reader;
};

TEST_F(MonitorWithKimi, FailuresBackOffTwoFourEightUpToThirtySeconds) {
    reader->failure = MonitorFailure::busy;
    Date now = 1000;
    std::vector<double> delays;
    for (int i = 0; i < 7; ++i) {
        monitor.read(only("Kimi"), {}, now, true);
        delays.push_back(monitor.issues().at("Kimi").delay);
        EXPECT_EQ(monitor.issues().at("Kimi").retryAt, now + delays.back());
        now += 1;
    }
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 30, 30, 30}));

    reader->failure.reset();
    monitor.read(only("Kimi"), {}, now, true);
    EXPECT_TRUE(monitor.issues().empty());
    reader->failure = MonitorFailure::unsupported;
    monitor.read(only("Kimi"), {}, now, true);
    EXPECT_EQ(monitor.issues().at("Kimi"),
              (SourceIssue{MonitorFailure::unsupported, now, now + 2, 2}));
}

TEST_F(MonitorWithKimi, UnforcedReadsWaitUntilRetryAt) {
    reader->failure = MonitorFailure::busy;
    monitor.read(only("Kimi"), {}, 1000, false);
    ASSERT_EQ(reader->reads, 1);
    monitor.read(only("Kimi"), {}, 1001.999, false);
    EXPECT_EQ(reader->reads, 1);
    monitor.read(only("Kimi"), {}, 1002, false);
    EXPECT_EQ(reader->reads, 2);
    monitor.read(only("Kimi"), {}, 1002.5, true);
    EXPECT_EQ(reader->reads, 3);
}

TEST_F(MonitorWithKimi, MissingDataFirstReportsThenEmptiesTheSource) {
    reader->sessions = {kimiSession("a", 990)};
    EXPECT_EQ(monitor.read(only("Kimi"), {}, 1000, false).size(), 1u);

    reader->failure = MonitorFailure::missing;
    auto listed = monitor.read(only("Kimi"), {}, 1010, false);
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(monitor.issues().at("Kimi").reason, MonitorFailure::missing);
    EXPECT_EQ(monitor.issues().at("Kimi").lastSuccess, 1000);

    EXPECT_TRUE(monitor.read(only("Kimi"), {}, 1011, true).empty());
    EXPECT_TRUE(monitor.issues().empty());
}

TEST_F(MonitorWithKimi, BusyThenMissingWithSessionsDoublesTheDelay) {
    reader->sessions = {kimiSession("a", 990)};
    monitor.read(only("Kimi"), {}, 1000, false);
    reader->failure = MonitorFailure::busy;
    monitor.read(only("Kimi"), {}, 1001, false);
    reader->failure = MonitorFailure::missing;
    monitor.read(only("Kimi"), {}, 1010, false);
    EXPECT_EQ(monitor.issues().at("Kimi"), (SourceIssue{MonitorFailure::missing, 1000, 1014, 4}));
}

TEST_F(MonitorWithKimi, StaleRunningSessionsAreShownIdleButStoredAsRead) {
    reader->sessions = {kimiSession("old", 1000), kimiSession("edge", 1001),
                        kimiSession("done", 0, Phase::done)};
    auto out = monitor.read(only("Kimi"), {}, 4601, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].phase, Phase::idle);
    EXPECT_EQ(out[0].detail, "");
    EXPECT_EQ(out[1].phase, Phase::running);
    EXPECT_EQ(out[2].phase, Phase::done);
    // A later pass that reads nothing still applies the rule, from the stored record.
    auto later = monitor.read(SourceChanges{}, {}, 1500, false);
    EXPECT_EQ(later[0].phase, Phase::running);
    EXPECT_EQ(later[0].detail, "working");
}

TEST_F(MonitorWithKimi, PausedSourcesAreForgottenAndNeverListed) {
    reader->sessions = {kimiSession("a", 990)};
    monitor.read(only("Kimi"), {}, 1000, false);
    EXPECT_TRUE(monitor.read(only("Kimi"), {"Kimi"}, 1001, false).empty());
    EXPECT_EQ(reader->resets, 1);
    EXPECT_EQ(reader->reads, 1);
    // Already forgotten: no second reset.
    monitor.read(SourceChanges{}, {"Kimi"}, 1002, false);
    EXPECT_EQ(reader->resets, 1);
    EXPECT_EQ(monitor.read(only("Kimi"), {}, 1003, true).size(), 1u);
}

TEST_F(MonitorWithKimi, UnknownSourcesReadAsEmptyAndNeverAppear) {
    reader->sessions = {kimiSession("a", 990)};
    SourceChanges changes = only("Kimi");
    changes.sources.insert("Elsewhere");
    auto out = monitor.read(changes, {}, 1000, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(monitor.issues().empty());
}

TEST(LocalMonitor, AnEmptyHomeHasNeitherSessionsNorIssues) {
    FixtureHome home;
    LocalMonitor monitor(home.path());
    EXPECT_TRUE(monitor.read(SourceChanges::all(), {}, 1000, false).empty());
    EXPECT_TRUE(monitor.issues().empty());
}

TEST(LocalMonitor, ThreadQueryNamesOnlyPresentColumnsInFixedOrder) {
    const std::string tail =
        ", CASE WHEN json_valid(source)\n"
        "        THEN json_extract(source, '$.subagent.thread_spawn.parent_thread_id') END AS "
        "parent\n"
        "FROM threads\n"
        "WHERE archived=0 AND (parent IS NOT NULL OR\n"
        "    (source IN ('vscode','cli','exec','appServer')\n"
        "    AND (length(title)>0 ";
    EXPECT_EQ(LocalMonitor::threadQuery({"title", "rollout_path", "id", "updated_at"}),
              "SELECT id, rollout_path, title" + tail + ")))\nORDER BY updated_at DESC");
    EXPECT_EQ(LocalMonitor::threadQuery({"name", "id", "rollout_path", "cwd"}),
              "SELECT id, rollout_path, name, cwd" + tail +
                  "OR length(name)>0)))\nORDER BY updated_at DESC");
}

TEST(LocalMonitor, NamesOrderDigitRunsByValue) {
    EXPECT_TRUE(LocalMonitor::namesInOrder("state_9.sqlite", "state_10.sqlite"));
    EXPECT_FALSE(LocalMonitor::namesInOrder("state_10.sqlite", "state_9.sqlite"));
    EXPECT_TRUE(LocalMonitor::namesInOrder("state_5.sqlite", "state_12.sqlite"));
    EXPECT_FALSE(LocalMonitor::namesInOrder("state_5.sqlite", "state_05.sqlite"));
    EXPECT_TRUE(LocalMonitor::namesInOrder("State_a", "state_b"));
}

class CodexHome : public ::testing::Test {
  protected:
    CodexHome() : monitor(home.path()) {}
    std::string log(const std::string& name, const std::string& bytes) {
        return home.write(".codex/sessions/2025/06/01/" + name, bytes);
    }
    FixtureHome home;
    LocalMonitor monitor;
};

TEST_F(CodexHome, ThreadsComeFromTheNewestStateDatabase) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1") + codexDone("t1", "ok"));
    home.sqlite(".codex/state_5.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread2, rollout, "old", 1));
    home.sqlite(".codex/state_12.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread1, rollout, "new", 1));
    home.write(".codex/state_70.db", "not considered");
    auto sessions = monitor.codex();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    const AgentEvent& e = (*sessions)[0];
    EXPECT_EQ(e.session, kThread1);
    EXPECT_EQ(e.title, "new");
    EXPECT_EQ(e.phase, Phase::done);
    EXPECT_EQ(e.detail, "ok");
    EXPECT_EQ(e.project, "/work/p");
    EXPECT_EQ(e.model, "gpt-x");
    EXPECT_EQ(e.destination, "codex://threads/" + kThread1);
    EXPECT_EQ(e.date, FileStamp::of(rollout)->date);
}

TEST_F(CodexHome, RowsAreSkippedForBadIdsAndRolloutsOutsideTheSessionsFolder) {
    std::string inside = log("rollout-1.jsonl", codexStarted("t1"));
    std::string outside = home.write("elsewhere/rollout-2.jsonl", codexStarted("t2"));
    home.symlink(".codex/sessions/2025/06/01/rollout-link.jsonl", inside);
    home.symlink(".codex/sessions/2025/06/01/rollout-out.jsonl", outside);
    std::string sql = kThreadsSchema;
    sql += insertThread(kThread1, home.at(".codex/sessions/2025/06/01/rollout-link.jsonl"),
                        "linked", 5);
    sql += insertThread("not-a-uuid", inside, "bad id", 4);
    sql +=
        insertThread(kThread2, home.at(".codex/sessions/2025/06/01/rollout-out.jsonl"), "out", 3);
    sql += insertThread("bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee", outside, "direct out", 2);
    sql += insertThread("cccccccc-bbbb-cccc-dddd-eeeeeeeeeeee",
                        home.at(".codex/sessions/gone.jsonl"), "vanished", 1);
    sql +=
        "INSERT INTO threads(id, title, source) VALUES('dddddddd-bbbb-cccc-dddd-eeeeeeeeeeee', "
        "'x', 'cli');";
    sql +=
        "INSERT INTO threads(id, rollout_path, title, source) "
        "VALUES('eeeeeeee-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(inside) + ", '', 'cli');";
    home.sqlite(".codex/state_1.sqlite", sql);
    auto sessions = monitor.codex();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].title, "linked");
    EXPECT_EQ(monitor.cache().count(inside), 1u);
}

TEST_F(CodexHome, NameBeatsTitleAndTheComputedParentBeatsTheAttachedOne) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    std::string sql = kThreadsSchema;
    sql += insertThread(kThread1, rollout, "the title", 9, "the name");
    sql += insertThread(kThread2, rollout, "only title", 8, "");
    sql +=
        "INSERT INTO threads(id, rollout_path, source, attached_thread_parent_id, updated_at) "
        "VALUES('bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(rollout) + ", NULL, 'attached', 7);";
    sql +=
        "INSERT INTO threads(id, rollout_path, source, attached_thread_parent_id, updated_at) "
        "VALUES('cccccccc-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(rollout) +
        ", '{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"computed\"}}}', 'attached', "
        "6);";
    home.sqlite(".codex/state_1.sqlite", sql);
    auto sessions = monitor.codex();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 3u);
    EXPECT_EQ((*sessions)[0].title, "the name");
    EXPECT_EQ((*sessions)[1].title, "only title");
    // A NULL source is neither a sub-agent nor one of the listed front ends.
    EXPECT_EQ((*sessions)[2].parent, "computed");
}

TEST_F(CodexHome, UnknownSchemasAndMissingDatabasesFail) {
    EXPECT_EQ(monitor.codex().error(), MonitorFailure::missing);
    home.sqlite(".codex/state_1.sqlite", "CREATE TABLE threads(x TEXT);");
    EXPECT_EQ(monitor.codex().error(), MonitorFailure::unsupported);
    home.sqlite(".codex/state_2.sqlite", "CREATE TABLE threads(id TEXT, rollout_path TEXT);");
    EXPECT_EQ(monitor.codex().error(), MonitorFailure::unsupported);
    home.write(".codex/state_3.sqlite", "plain text, not a database at all......");
    EXPECT_EQ(monitor.codex().error(), MonitorFailure::unsupported);
}

TEST_F(CodexHome, AStateDatabaseLinkedFromOutsideIsNotOpened) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    std::string foreign =
        home.sqlite("foreign/state_9.sqlite",
                    std::string(kThreadsSchema) + insertThread(kThread1, rollout, "x", 1));
    home.symlink(".codex/state_9.sqlite", foreign);
    EXPECT_EQ(monitor.codex().error(), MonitorFailure::missing);
}

TEST_F(CodexHome, ARenamedThreadShowsWithoutReadingItsLog) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    std::string db =
        home.sqlite(".codex/state_1.sqlite",
                    std::string(kThreadsSchema) + insertThread(kThread1, rollout, "before", 1));
    ASSERT_EQ(monitor.codex()->at(0).title, "before");
    auto cursor = monitor.cache().at(rollout).cursor;
    home.sqlite(".codex/state_1.sqlite", "UPDATE threads SET title='after';");
    auto sessions = monitor.codex();
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->at(0).title, "after");
    EXPECT_EQ(sessions->at(0).phase, Phase::running);
    EXPECT_EQ(monitor.cache().at(rollout).seed.title, "after");
    EXPECT_EQ(monitor.cache().at(rollout).cursor, cursor);
}

TEST_F(CodexHome, IncrementalReadsPatchKnownLogsInPlace) {
    std::string first = log("rollout-1.jsonl", codexStarted("t1"));
    std::string second = log("rollout-2.jsonl", codexStarted("t2"));
    home.sqlite(".codex/state_1.sqlite", std::string(kThreadsSchema) +
                                             insertThread(kThread1, first, "one", 2) +
                                             insertThread(kThread2, second, "two", 1));
    auto listed = monitor.read(only("Codex"), {}, 1e9, false);
    ASSERT_EQ(listed.size(), 2u);

    home.append(".codex/sessions/2025/06/01/rollout-2.jsonl", codexDone("t2", "finished"));
    SourceChanges changed;
    changed.files["Codex"] = {second};
    // The database no longer lists the threads: only a patch keeps them.
    home.sqlite(".codex/state_1.sqlite", "DELETE FROM threads;");
    auto patched = monitor.read(changed, {}, 1e9, false);
    ASSERT_EQ(patched.size(), 2u);
    EXPECT_EQ(patched[0].session, kThread1);
    EXPECT_EQ(patched[1].phase, Phase::done);
    EXPECT_EQ(patched[1].detail, "finished");

    // An unknown log makes it a full read, which now lists nothing.
    changed.files["Codex"] = {log("rollout-3.jsonl", codexStarted("t3"))};
    EXPECT_TRUE(monitor.read(changed, {}, 1e9, false).empty());
    EXPECT_TRUE(monitor.cache().empty());
}

TEST_F(CodexHome, AReplacedLogOfTheSameSizeIsReadAfresh) {
    std::string rollout = log("rollout-1.jsonl", codexDone("t1", "aaaa"));
    home.sqlite(".codex/state_1.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread1, rollout, "x", 1));
    ASSERT_EQ(monitor.codex()->at(0).detail, "aaaa");
    std::string replacement = home.write("new.jsonl", codexDone("t1", "bbbb"));
    ASSERT_EQ(std::rename(replacement.c_str(), rollout.c_str()), 0);
    EXPECT_EQ(monitor.codex()->at(0).detail, "bbbb");
}

class ClaudeHome : public ::testing::Test {
  protected:
    ClaudeHome() : monitor(home.path()) {}
    FixtureHome home;
    LocalMonitor monitor;
};

TEST_F(ClaudeHome, ProjectLogsAreListedByFolderThenFile) {
    home.write(".claude/projects/b-proj/s2.jsonl", claudePrompt("/b", "second"));
    home.write(".claude/projects/a-proj/s1.jsonl", claudePrompt("/a", "first"));
    home.write(".claude/projects/a-proj/other.jsonl", line({{"type", "summary"}}));
    home.write(".claude/projects/a-proj/notes.txt", "ignored");
    home.write(".claude/projects/.hidden/s3.jsonl", claudePrompt("/h", "hidden"));
    home.write(".claude/projects/a-proj/sub/s4.jsonl", claudePrompt("/d", "too deep"));
    auto sessions = monitor.claude();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 2u);
    EXPECT_EQ((*sessions)[0].session, "s1");
    EXPECT_EQ((*sessions)[0].title, "first");
    EXPECT_EQ((*sessions)[0].project, "/a");
    EXPECT_EQ((*sessions)[0].phase, Phase::running);
    EXPECT_EQ((*sessions)[1].session, "s2");
}

TEST_F(ClaudeHome, LinksOutOfTheProjectsFolderAndFifosAreSkipped) {
    home.write("outside/s1.jsonl", claudePrompt("/o", "outside"));
    home.symlink(".claude/projects/linked", home.at("outside"));
    home.write(".claude/projects/p/real.jsonl", claudePrompt("/p", "real"));
    home.symlink(".claude/projects/p/out.jsonl", home.at("outside/s1.jsonl"));
    home.fifo(".claude/projects/p/fifo.jsonl");
    auto sessions = monitor.claude();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].session, "real");
}

TEST_F(ClaudeHome, AMissingProjectsFolderIsAnEmptyListNotAFailure) {
    auto sessions = monitor.claude();
    ASSERT_TRUE(sessions);
    EXPECT_TRUE(sessions->empty());
}

TEST_F(ClaudeHome, AnUnreadableProjectFolderFailsTheSourceAndKeepsItsList) {
    home.write(".claude/projects/p/s.jsonl", claudePrompt("/p", "x"));
    ASSERT_EQ(monitor.read(only("Claude Code"), {}, 1e9, false).size(), 1u);
    ASSERT_EQ(chmod(home.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(home.at(".claude/projects/p").c_str(), 0), 0);
    // Root reads every folder: the second read runs as nobody.
    int status = testing::runUnprivileged([&] {
        if (monitor.read(only("Claude Code"), {}, 1e9, true).size() != 1u) return 1;
        auto issue = monitor.issues().find("Claude Code");
        if (issue == monitor.issues().end()) return 2;
        return issue->second.reason == MonitorFailure::unavailable ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: the list was lost, 2: no issue, 3: another failure";
    chmod(home.at(".claude/projects/p").c_str(), 0700);
}

}  // namespace
}  // namespace korvane
