// The Codex reader: choosing the state database, the thread query, rows it skips, the seed
// refresh of renamed threads and the incremental patch of changed rollout logs.

#include <gtest/gtest.h>

#include <cstdio>

#include "core/Json.h"
#include "sessions/LocalMonitor.h"
#include "sessions/readers/CodexSessions.h"
#include "support/FixtureHome.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::line;
using testing::only;

using testing::FixtureHome;

const std::string kThread1 = "11111111-2222-3333-4444-555555555555";
const std::string kThread2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// A record that puts the session in a running turn. With no matching codexDone after it, the
// reader reports Phase::running.
std::string codexStarted(const std::string& turn) {
    return line({{"timestamp", "2025-06-01T10:00:00Z"},
                 {"type", "event_msg"},
                 {"payload", {{"type", "task_started"}, {"turn_id", turn}}}});
}
// Ends the turn as done. The message becomes the event's detail, which the tests use to tell which
// bytes of a log were read.
std::string codexDone(const std::string& turn, const std::string& message) {
    return line(
        {{"timestamp", "2025-06-01T10:01:00Z"},
         {"type", "event_msg"},
         {"payload",
          {{"type", "task_complete"}, {"turn_id", turn}, {"last_agent_message", message}}}});
}
// archived defaults to 0 and the inserts below leave it out, so their rows pass the query's
// archived=0 condition without saying so.
const char* kThreadsSchema =
    "CREATE TABLE threads(id TEXT, rollout_path TEXT, title TEXT, name TEXT, cwd TEXT, "
    "git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
    "archived INTEGER DEFAULT 0, updated_at INTEGER DEFAULT 0);";

// Quotes text as an SQL literal by doubling each single quote: it's becomes 'it''s'. Paths and
// JSON can then be pasted into a statement.
std::string sqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Writes a row the thread query accepts as long as the title is not empty, because 'cli' is one of
// its listed sources. The last argument goes into the name column. When it is empty the column is
// left out, so name is NULL and not an empty string.
std::string insertThread(const std::string& id, const std::string& rollout,
                         const std::string& title, int updated, const std::string& extra = "") {
    return "INSERT INTO threads(id, rollout_path, title, cwd, source, model, updated_at" +
           std::string(extra.empty() ? "" : ", name") + ") VALUES(" + sqlText(id) + ", " +
           sqlText(rollout) + ", " + sqlText(title) + ", '/work/p', 'cli', 'gpt-x', " +
           std::to_string(updated) + (extra.empty() ? "" : ", " + sqlText(extra)) + ");";
}

TEST(CodexSessions, ThreadQueryNamesOnlyPresentColumnsInFixedOrder) {
    // Both expected queries share this text. It ends inside three open brackets, and each case
    // adds its own ending to close them: ")))" alone, or the test on name first.
    const std::string tail =
        ", CASE WHEN json_valid(source)\n"
        "        THEN json_extract(source, '$.subagent.thread_spawn.parent_thread_id') END AS "
        "parent\n"
        "FROM threads\n"
        "WHERE archived=0 AND (parent IS NOT NULL OR\n"
        "    (source IN ('vscode','cli','exec','appServer')\n"
        "    AND (length(title)>0 ";
    // The columns are passed out of order and come back as id, rollout_path, title. updated_at is
    // used for sorting but is not selected.
    EXPECT_EQ(CodexSessions::threadQuery({"title", "rollout_path", "id", "updated_at"}),
              "SELECT id, rollout_path, title" + tail + ")))\nORDER BY updated_at DESC");
    // With name present, a thread that has only a name also qualifies. The condition still
    // mentions title, though title was not among the columns passed.
    EXPECT_EQ(CodexSessions::threadQuery({"name", "id", "rollout_path", "cwd"}),
              "SELECT id, rollout_path, name, cwd" + tail +
                  "OR length(name)>0)))\nORDER BY updated_at DESC");
}

TEST(CodexSessions, NamesOrderDigitRunsByValue) {
    // Plain character order would put 10 before 9, since '1' sorts below '9'. Comparing the digit
    // runs as the numbers 9 and 10 gives the order needed to find the newest database.
    EXPECT_TRUE(CodexSessions::namesInOrder("state_9.sqlite", "state_10.sqlite"));
    EXPECT_FALSE(CodexSessions::namesInOrder("state_10.sqlite", "state_9.sqlite"));
    EXPECT_TRUE(CodexSessions::namesInOrder("state_5.sqlite", "state_12.sqlite"));
    // 5 and 05 have the same value, so neither number places the first name ahead of the second.
    EXPECT_FALSE(CodexSessions::namesInOrder("state_5.sqlite", "state_05.sqlite"));
    EXPECT_TRUE(CodexSessions::namesInOrder("State_a", "state_b"));
}

class CodexHome : public ::testing::Test {
  protected:
    CodexHome() : monitor(home.path(), readers()) {}
    LocalMonitor::Readers readers() {
        LocalMonitor::Readers all;
        auto owned = std::make_unique<CodexSessions>();
        // The raw pointer is taken before the move empties owned. The map passed to the monitor
        // then owns the reader, and the tests use codex to reach its cache and its full read.
        codex = owned.get();
        all["Codex"] = std::move(owned);
        return all;
    }
    Expected<std::vector<AgentEvent>, MonitorFailure> read() { return codex->read(home.path()); }
    // Returns a reference into the reader's cache. If the path has no entry, the test is marked as
    // failed and a static empty entry is returned, so that callers can still read the fields.
    const LogCache::Entry& entry(const std::string& path) {
        const LogCache::Entry* found = codex->cache().find(path);
        EXPECT_TRUE(found) << path;
        static const LogCache::Entry kNone{};
        return found ? *found : kNone;
    }
    // Puts the log in a dated folder below .codex/sessions, the tree a rollout has to lie in. The
    // returned path is what the tests store as rollout_path.
    std::string log(const std::string& name, const std::string& bytes) {
        return home.write(".codex/sessions/2025/06/01/" + name, bytes);
    }
    FixtureHome home;
    // Must stay declared before monitor. Members are initialised in declaration order, and
    // building monitor calls readers(), which sets this pointer. Declared later, it would be reset
    // to nullptr afterwards.
    CodexSessions* codex = nullptr;
    LocalMonitor monitor;
};

TEST_F(CodexHome, ThreadsComeFromTheNewestStateDatabase) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1") + codexDone("t1", "ok"));
    // Both databases point at the same log and use the same update time, so only the number in the
    // file name, 5 against 12, can decide which is read.
    home.sqlite(".codex/state_5.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread2, rollout, "old", 1));
    home.sqlite(".codex/state_12.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread1, rollout, "new", 1));
    // Has the highest number but the wrong extension. If it were picked, its plain text could not
    // be read as a database.
    home.write(".codex/state_70.db", "not considered");
    auto sessions = read();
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
    // The date is the log file's own stamp. It is neither the row's updated_at, which is 1, nor a
    // timestamp from the records.
    EXPECT_EQ(e.date, FileStamp::of(rollout)->date);
}

TEST_F(CodexHome, RowsAreSkippedForBadIdsAndRolloutsOutsideTheSessionsFolder) {
    std::string inside = log("rollout-1.jsonl", codexStarted("t1"));
    std::string outside = home.write("elsewhere/rollout-2.jsonl", codexStarted("t2"));
    // This link stays within the sessions folder, so its row is accepted. The next link sits in
    // the same folder but leads out of it, and its row is dropped.
    home.symlink(".codex/sessions/2025/06/01/rollout-link.jsonl", inside);
    home.symlink(".codex/sessions/2025/06/01/rollout-out.jsonl", outside);
    std::string sql = kThreadsSchema;
    sql += insertThread(kThread1, home.at(".codex/sessions/2025/06/01/rollout-link.jsonl"),
                        "linked", 5);
    // The log is a good one that another row uses, so the malformed id is the only reason to skip
    // this row.
    sql += insertThread("not-a-uuid", inside, "bad id", 4);
    sql +=
        insertThread(kThread2, home.at(".codex/sessions/2025/06/01/rollout-out.jsonl"), "out", 3);
    sql += insertThread("bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee", outside, "direct out", 2);
    sql += insertThread("cccccccc-bbbb-cccc-dddd-eeeeeeeeeeee",
                        home.at(".codex/sessions/gone.jsonl"), "vanished", 1);
    // rollout_path is left NULL here, so there is no log to read for this thread.
    sql +=
        "INSERT INTO threads(id, title, source) VALUES('dddddddd-bbbb-cccc-dddd-eeeeeeeeeeee', "
        "'x', 'cli');";
    // The id and the log are both fine. The row fails in the query itself, which wants a title or
    // a name longer than zero characters.
    sql +=
        "INSERT INTO threads(id, rollout_path, title, source) "
        "VALUES('eeeeeeee-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(inside) + ", '', 'cli');";
    home.sqlite(".codex/state_1.sqlite", sql);
    auto sessions = read();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].title, "linked");
    // The cache is keyed by the resolved file: the row named the link, yet the entry is found
    // under the link's target.
    EXPECT_EQ(codex->cache().entries().count(inside), 1u);
}

TEST_F(CodexHome, NameBeatsTitleAndTheComputedParentBeatsTheAttachedOne) {
    // All four threads share one log, so the differences between the events come from the database
    // rows. Their update times 9, 8, 7 and 6 fix the order of the result.
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    std::string sql = kThreadsSchema;
    sql += insertThread(kThread1, rollout, "the title", 9, "the name");
    sql += insertThread(kThread2, rollout, "only title", 8, "");
    // An attached parent does not get a row through the query. json_valid(NULL) is NULL, so the
    // computed parent is NULL as well, and this thread is left out: four rows give three events.
    sql +=
        "INSERT INTO threads(id, rollout_path, source, attached_thread_parent_id, updated_at) "
        "VALUES('bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(rollout) + ", NULL, 'attached', 7);";
    // This row has no title or name and is selected by its computed parent alone. The attached
    // parent is also set, which shows which of the two wins.
    sql +=
        "INSERT INTO threads(id, rollout_path, source, attached_thread_parent_id, updated_at) "
        "VALUES('cccccccc-bbbb-cccc-dddd-eeeeeeeeeeee', " +
        sqlText(rollout) +
        ", '{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"computed\"}}}', 'attached', "
        "6);";
    home.sqlite(".codex/state_1.sqlite", sql);
    auto sessions = read();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 3u);
    EXPECT_EQ((*sessions)[0].title, "the name");
    EXPECT_EQ((*sessions)[1].title, "only title");
    // A NULL source is neither a sub-agent nor one of the listed front ends.
    EXPECT_EQ((*sessions)[2].parent, "computed");
}

TEST_F(CodexHome, UnknownSchemasAndMissingDatabasesFail) {
    EXPECT_EQ(read().error(), MonitorFailure::missing);
    // From here each step adds a database with a higher number, which takes over from the one
    // before. The files need not be removed in between.
    home.sqlite(".codex/state_1.sqlite", "CREATE TABLE threads(x TEXT);");
    EXPECT_EQ(read().error(), MonitorFailure::unsupported);
    // The two basic columns exist, but the query also uses source, archived and updated_at, so it
    // cannot run on this table.
    home.sqlite(".codex/state_2.sqlite", "CREATE TABLE threads(id TEXT, rollout_path TEXT);");
    EXPECT_EQ(read().error(), MonitorFailure::unsupported);
    home.write(".codex/state_3.sqlite", "plain text, not a database at all......");
    EXPECT_EQ(read().error(), MonitorFailure::unsupported);
}

TEST_F(CodexHome, AStateDatabaseLinkedFromOutsideIsNotOpened) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    // The database is complete and lists a readable thread. Only its place outside .codex can keep
    // it from being used, and the result is missing, not unsupported.
    std::string foreign =
        home.sqlite("foreign/state_9.sqlite",
                    std::string(kThreadsSchema) + insertThread(kThread1, rollout, "x", 1));
    home.symlink(".codex/state_9.sqlite", foreign);
    EXPECT_EQ(read().error(), MonitorFailure::missing);
}

TEST_F(CodexHome, ARenamedThreadShowsWithoutReadingItsLog) {
    std::string rollout = log("rollout-1.jsonl", codexStarted("t1"));
    std::string db =
        home.sqlite(".codex/state_1.sqlite",
                    std::string(kThreadsSchema) + insertThread(kThread1, rollout, "before", 1));
    ASSERT_EQ(read()->at(0).title, "before");
    // A copy, because the entry in the cache may change during the next read.
    auto cursor = entry(rollout).cursor;
    // Only the database changes. The log keeps its bytes and stamp, so the running phase checked
    // below has to come from the cached state.
    home.sqlite(".codex/state_1.sqlite", "UPDATE threads SET title='after';");
    auto sessions = read();
    ASSERT_TRUE(sessions);
    EXPECT_EQ(sessions->at(0).title, "after");
    EXPECT_EQ(sessions->at(0).phase, Phase::running);
    EXPECT_EQ(entry(rollout).seed.title, "after");
    // An unchanged cursor shows that the log was not parsed again. Just the seed, the part of the
    // event taken from the database, was replaced.
    EXPECT_EQ(entry(rollout).cursor, cursor);
}

TEST_F(CodexHome, IncrementalReadsPatchKnownLogsInPlace) {
    std::string first = log("rollout-1.jsonl", codexStarted("t1"));
    std::string second = log("rollout-2.jsonl", codexStarted("t2"));
    home.sqlite(".codex/state_1.sqlite", std::string(kThreadsSchema) +
                                             insertThread(kThread1, first, "one", 2) +
                                             insertThread(kThread2, second, "two", 1));
    // The first read lists both threads and fills the cache. A later patch works only for logs
    // already known from such a read.
    auto listed = monitor.read(only("Codex"), {}, 1e9, Force::no);
    ASSERT_EQ(listed.size(), 2u);

    home.append(".codex/sessions/2025/06/01/rollout-2.jsonl", codexDone("t2", "finished"));
    SourceChanges changed;
    // Names just the log that grew. The first thread must come through the patch untouched and
    // keep its place ahead of the second.
    changed.files["Codex"] = {second};
    // The database no longer lists the threads: only a patch keeps them.
    home.sqlite(".codex/state_1.sqlite", "DELETE FROM threads;");
    auto patched = monitor.read(changed, {}, 1e9, Force::no);
    ASSERT_EQ(patched.size(), 2u);
    EXPECT_EQ(patched[0].session, kThread1);
    EXPECT_EQ(patched[1].phase, Phase::done);
    EXPECT_EQ(patched[1].detail, "finished");

    // An unknown log makes it a full read, which now lists nothing.
    changed.files["Codex"] = {log("rollout-3.jsonl", codexStarted("t3"))};
    EXPECT_TRUE(monitor.read(changed, {}, 1e9, Force::no).empty());
    // The full read also drops the cached entries of logs that the database no longer lists.
    EXPECT_TRUE(codex->cache().entries().empty());
}

TEST_F(CodexHome, AReplacedLogOfTheSameSizeIsReadAfresh) {
    std::string rollout = log("rollout-1.jsonl", codexDone("t1", "aaaa"));
    home.sqlite(".codex/state_1.sqlite",
                std::string(kThreadsSchema) + insertThread(kThread1, rollout, "x", 1));
    ASSERT_EQ(read()->at(0).detail, "aaaa");
    // "aaaa" and "bbbb" have equal length, so the two files have the same size and a size check
    // could not tell them apart.
    std::string replacement = home.write("new.jsonl", codexDone("t1", "bbbb"));
    // rename puts a different file behind the same path. Continuing from the old cursor would find
    // nothing new and keep "aaaa".
    ASSERT_EQ(std::rename(replacement.c_str(), rollout.c_str()), 0);
    EXPECT_EQ(read()->at(0).detail, "bbbb");
}

}  // namespace
}  // namespace korvane
