/*
 * Checks how sessions in the MiniMax Code database become events: their phase, order, context
 * usage and failures. Most tests build rows with session(), store them through
 * writeMiniMaxDatabase in a FixtureHome, run readAll and look events up by session id with find.
 * Table-driven tests put their cases into one database as separate sessions, with the case name as
 * the id, so names within a table must be unique. Two tests also work on the SQL directly: one
 * compares the rows of two equivalent queries, the other checks which of them is chosen for a
 * given schema. The last test covers databases that cannot be read.
 */
#include <gtest/gtest.h>

#include "core/Date.h"
#include "platform/Paths.h"
#include "sessions/readers/DesktopSessions.h"
#include "support/DesktopFixtures.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;
using testing::MiniMaxQuestion;
using testing::MiniMaxSession;

constexpr int64_t kUpdated = 1700000000000;  // 2023-11-14T22:13:20Z

// A visible, running top-level session unless the caller changes it. The title and workspace are
// derived from the id, so a mixed-up row shows in the result. Passing nullopt leaves the session
// without a status. Sessions share one update time by default, so a test that checks order has to
// set updated itself.
MiniMaxSession session(const std::string& id, std::optional<std::string> status = "running") {
    MiniMaxSession s;
    s.id = id;
    s.status = std::move(status);
    s.title = "Title of " + id;
    s.updated = kUpdated;
    s.workspace = "/work/" + id;
    return s;
}

// Returns a pointer into the given vector, or nullptr if no event has that id. The vector must
// outlive the pointer, so callers keep the result of readAll in a variable.
const AgentEvent* find(const std::vector<AgentEvent>& events, const std::string& session) {
    for (const auto& e : events)
        if (e.session == session) return &e;
    return nullptr;
}

std::vector<AgentEvent> readAll(const FixtureHome& home) {
    auto events = DesktopSessions::miniMax(home.path());
    // EXPECT is used because ASSERT can only return from a void function. On failure the error is
    // printed and an empty list goes back, which then fails the caller's check on the number of
    // events.
    EXPECT_TRUE(events) << (events ? "" : rawValue(events.error()));
    return events ? *events : std::vector<AgentEvent>{};
}

TEST(MiniMaxReader, StatusWordsMapToPhases) {
    const std::pair<const char*, Phase> words[] = {
        {"pending_approval", Phase::waiting},
        {"blocked", Phase::waiting},
        {"waiting", Phase::waiting},
        {"waiting_for_input", Phase::waiting},
        {"started", Phase::running},
        {"running", Phase::running},
        {"working", Phase::running},
        {"processing", Phase::running},
        {"queued", Phase::running},
        {"streaming", Phase::running},
        {"busy", Phase::running},
        {"aborted", Phase::interrupted},
        {"cancelled", Phase::interrupted},
        {"stopped", Phase::interrupted},
        {"error", Phase::failed},
        {"failed", Phase::failed},
        {"completed", Phase::done},
        {"done", Phase::done},
    };
    FixtureHome home;
    std::vector<MiniMaxSession> sessions;
    for (const auto& [word, phase] : words) {
        // The word is both the id and the status, so each event can be found again by the word
        // that produced it.
        auto s = session(word, word);
        // A listed status wins over the terminal outcome.
        s.states = {{"t1", "failed"}};
        sessions.push_back(s);
    }
    testing::writeMiniMaxDatabase(home, sessions);
    auto events = readAll(home);
    // Checked before the lookups, so a status that made the reader drop or duplicate a session is
    // noticed.
    ASSERT_EQ(events.size(), std::size(words));
    for (const auto& [word, phase] : words) {
        const AgentEvent* e = find(events, word);
        ASSERT_TRUE(e) << word;
        EXPECT_EQ(e->phase, phase) << word;
    }
}

TEST(MiniMaxReader, OpenQuestionsAndTerminalOutcomesDecideTheRest) {
    struct Case {
        const char* name;
        std::optional<std::string> status;
        std::optional<std::string> outcome;
        std::vector<MiniMaxQuestion> questions;
        Phase expected;
    };
    // The rows show the order of the rules. An unanswered question in state pending or open gives
    // waiting, even over a completed status. Next comes a status the reader knows. Only without
    // one does the outcome count, and there only "completed" has an effect: "resting" with
    // "failed" gives idle. Status words must match exactly, so "Running" is unknown and falls
    // through to the outcome. A question stops counting once either of its last two fields is set,
    // here to 5.
    const Case cases[] = {
        {"asking", "running", std::nullopt, {{"pending", {}, {}}}, Phase::waiting},
        {"open", "completed", "completed", {{"open", {}, {}}}, Phase::waiting},
        {"answered", "running", std::nullopt, {{"pending", 5, {}}}, Phase::running},
        {"dismissed", "running", std::nullopt, {{"open", {}, 5}}, Phase::running},
        {"closed", "running", std::nullopt, {{"closed", {}, {}}}, Phase::running},
        {"unknown-completed", "resting", "completed", {}, Phase::done},
        {"unknown-failed", "resting", "failed", {}, Phase::idle},
        {"capitalised", "Running", "completed", {}, Phase::done},
        {"capitalised-open", "Running", std::nullopt, {}, Phase::idle},
        {"no-status", std::nullopt, "completed", {}, Phase::done},
        {"nothing", std::nullopt, std::nullopt, {}, Phase::idle},
    };
    FixtureHome home;
    std::vector<MiniMaxSession> sessions;
    for (const auto& c : cases) {
        auto s = session(c.name, c.status);
        // Without an outcome the session gets no agent state at all, which is a different case
        // from a state whose outcome is null.
        if (c.outcome) s.states = {{"t1", c.outcome}};
        s.questions = c.questions;
        sessions.push_back(s);
    }
    testing::writeMiniMaxDatabase(home, sessions);
    auto events = readAll(home);
    ASSERT_EQ(events.size(), std::size(cases));
    for (const auto& c : cases) {
        const AgentEvent* e = find(events, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->phase, c.expected) << c.name;
    }
}

TEST(MiniMaxReader, BuildsOneRecordPerVisibleSessionNewestFirst) {
    FixtureHome home;
    auto child = session("child");
    // The reader trims the ends and turns each run of white space, including the line break, into
    // one space.
    child.title = "  Refactor \n the parser ";
    // 2500 ms after the root session, so the child is listed first. In seconds the time becomes
    // 1700000002.5, which also shows that the half second is kept.
    child.updated = kUpdated + 2500;
    child.parent = "root";
    child.workspace = "/work/ws";
    child.projectWorkspace = "/work/project";
    child.extraData = testing::miniMaxExtraData("MiniMax-M2", 204800);
    // Two agents hold state for the session: it is still one session.
    child.states = {{"turn-9", std::nullopt}, {"turn-3", "completed"}};
    // Usage rows pair a time with token data. The row at time 30 is the latest although it is not
    // the last one written, so the context has to be 3000 tokens.
    child.usage = {{10, testing::miniMaxTokens(100)},
                   {30, testing::miniMaxTokens(3000)},
                   {20, testing::miniMaxTokens(200)}};
    auto root = session("root", "completed");
    root.parent = "";  // empty: top level
    // This session and the hidden one below are otherwise ordinary, so their flags alone reduce
    // four stored sessions to two events.
    auto archived = session("archived");
    archived.archived = true;
    auto hidden = session("hidden");
    hidden.visibility = "hidden";
    testing::writeMiniMaxDatabase(home, {root, child, archived, hidden});

    auto events = readAll(home);
    ASSERT_EQ(events.size(), 2u);
    // The whole event is compared. Fields not set here, such as detail, provider and destination,
    // must therefore have kept their defaults.
    AgentEvent expected;
    expected.source = "MiniMax Code";
    expected.session = "child";
    expected.date = dateFromUnix(1700000002.5);
    expected.phase = Phase::running;
    // Copied from the result because either of the two agent states may supply the turn. The check
    // after the comparison limits it to those two.
    expected.turn = events[0].turn;
    expected.project = "/work/project";
    expected.title = "Refactor the parser";
    expected.model = "MiniMax-M2";
    expected.parent = "root";
    expected.context = ContextUsage{3000, 204800};
    EXPECT_EQ(events[0], expected);
    EXPECT_TRUE(events[0].turn == "turn-9" || events[0].turn == "turn-3") << events[0].turn;

    EXPECT_EQ(events[1].session, "root");
    EXPECT_EQ(events[1].project, "/work/root");  // no project folder: the workspace
    EXPECT_FALSE(events[1].parent);
    EXPECT_EQ(events[1].turn, "");
    EXPECT_EQ(formatIso8601(events[1].date), "2023-11-14T22:13:20Z");
    EXPECT_FALSE(events[1].destination);
}

TEST(MiniMaxReader, ContextNeedsValidTokensAndAnAcceptableWindow) {
    struct Case {
        const char* name;
        std::optional<std::string> raw;    // latest token usage
        std::optional<std::string> extra;  // extra_data_json
        std::optional<ContextUsage> expected;
    };
    auto tokens = [](int64_t n) { return testing::miniMaxTokens(n); };
    // With nullopt the extra data still names a model but gives no usable window size.
    auto window = [](std::optional<int64_t> n) { return testing::miniMaxExtraData("m", n); };
    // Tokens and window are judged separately. Token counts must be whole numbers from 0 to
    // 1000000000, or there is no context at all. A numeric window of 0 or 1000000001 also removes
    // the context. A window that is absent, is text or sits in broken JSON is only left out, so
    // 5000 tokens are still reported. The "bounds" row shows that the upper limit itself is
    // allowed for both.
    const Case cases[] = {
        {"sized", tokens(5000), window(200000), ContextUsage{5000, 200000}},
        {"bounds", tokens(1000000000), window(1000000000), ContextUsage{1000000000, 1000000000}},
        {"zero-window", tokens(5000), window(0), std::nullopt},
        {"huge-window", tokens(5000), window(1000000001), std::nullopt},
        {"no-window", tokens(5000), window(std::nullopt), ContextUsage{5000, std::nullopt}},
        {"text-window", tokens(5000), R"({"effectiveModelContextWindow":"wide"})",
         ContextUsage{5000, std::nullopt}},
        {"no-extra", tokens(7), std::nullopt, ContextUsage{7, std::nullopt}},
        {"fraction", R"({"totalTokens":12.5})", window(200000), std::nullopt},
        {"too-many", tokens(1000000001), window(200000), std::nullopt},
        {"negative", tokens(-1), window(200000), std::nullopt},
        {"no-usage", std::nullopt, window(200000), std::nullopt},
        {"malformed-raw", "{\"totalTokens\": 5", window(200000), std::nullopt},
        {"malformed-extra", tokens(5000),
         "{\"effectiveModel\": ", ContextUsage{5000, std::nullopt}},
    };
    FixtureHome home;
    std::vector<MiniMaxSession> sessions;
    for (const auto& c : cases) {
        auto s = session(c.name);
        s.extraData = c.extra;
        // A case without raw text gets no usage row, so "no-usage" tests a missing row and not an
        // empty one.
        if (c.raw) s.usage = {{1, *c.raw}};
        sessions.push_back(s);
    }
    testing::writeMiniMaxDatabase(home, sessions);
    auto events = readAll(home);
    ASSERT_EQ(events.size(), std::size(cases));
    for (const auto& c : cases) {
        const AgentEvent* e = find(events, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->context, c.expected) << c.name;
    }
    // Broken extra data costs the session its model and its window, but the event is still
    // reported.
    EXPECT_EQ(find(events, "malformed-extra")->model, "");
}

TEST(MiniMaxReader, DropsRowsWithoutAnIdOrAReadableUpdateTime) {
    FixtureHome home;
    testing::writeMiniMaxDatabase(home, {session("good")});
    // These rows are added by plain SQL because they hold values that session() cannot express.
    // SQLite lets a text time such as 'soon' into the table, so the reader has to reject it. A
    // fractional time is a number and is kept: 1700000009000.5 ms becomes 1700000009.0005 s.
    home.sqlite(paths::kMiniMaxDatabase,
                "INSERT INTO local_runtime_sessions (session_id, updated_at_ms) "
                "VALUES (NULL, 1), ('', 2), ('late', 'soon'), ('unset', NULL), "
                "('fraction', 1700000009000.5);");
    auto events = readAll(home);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].session, "fraction");
    EXPECT_DOUBLE_EQ(events[0].date, dateFromUnix(1700000009.0005));
    EXPECT_EQ(events[1].session, "good");
}

// Sessions with equal and distinct update times, one with two agent states; usage rows are
// added by each case.
std::vector<MiniMaxSession> usageSessions() {
    std::vector<MiniMaxSession> sessions;
    // The offsets come out as 0, 0, 1000, 1000, 2000 and 2000 ms. Sessions with equal times show
    // whether both queries break ties in the same order.
    for (int i = 0; i < 6; ++i) {
        MiniMaxSession s = session("s" + std::to_string(i));
        s.updated = kUpdated + (i / 2) * 1000;  // pairs share an update time
        sessions.push_back(s);
    }
    // Joining two agent states gives this session two rows, so six sessions make seven rows in the
    // raw query result.
    sessions[3].states = {{"t1", std::nullopt}, {"t2", "completed"}};
    return sessions;
}

TEST(MiniMaxReader, TheGroupedQueryGivesTheSubquerysRowsInItsOrder) {
    // The arguments are pasted in as SQL, so the caller quotes text and can pass NULL. For
    // example, usage("'s0'", "5", tokens(10)) inserts the values 's0', 5 and '{"totalTokens":10}'.
    const auto usage = [](const std::string& session, const std::string& ts,
                          const std::string& raw) {
        return "INSERT INTO local_runtime_token_usage (session_id, ts, raw) VALUES (" + session +
               ", " + ts + ", " + raw + ");";
    };
    const auto tokens = [](int total) {
        return "'{\"totalTokens\":" + std::to_string(total) + "}'";
    };
    struct Case {
        const char* name;
        std::string sql;
    };
    // Each case targets a point where grouping could pick another row than the subquery. In the
    // tie case, s0 has totals 1, 2 and 4 at time 5, and both queries must settle on the same one.
    // Null times, null texts and usage of unknown sessions must not add, drop or reorder rows.
    const Case cases[] = {
        {"no usage rows at all", ""},
        {"one row per session, some sessions without", usage("'s0'", "5", tokens(10)) +
                                                           usage("'s2'", "7", tokens(20)) +
                                                           usage("'s5'", "1", tokens(30))},
        {"the latest of several, written out of order", usage("'s1'", "3", tokens(1)) +
                                                            usage("'s1'", "9", tokens(2)) +
                                                            usage("'s1'", "6", tokens(3))},
        {"ties on the latest time stamp",
         usage("'s0'", "5", tokens(1)) + usage("'s0'", "5", tokens(2)) +
             usage("'s0'", "2", tokens(3)) + usage("'s0'", "5", tokens(4))},
        {"null time stamps only, and nulls below a value",
         usage("'s2'", "NULL", tokens(1)) + usage("'s2'", "NULL", tokens(2)) +
             usage("'s4'", "NULL", tokens(3)) + usage("'s4'", "1", tokens(4)) +
             usage("'s4'", "NULL", tokens(5))},
        {"null and unreadable raw texts", usage("'s3'", "4", "NULL") +
                                              usage("'s5'", "4", "'not json'") +
                                              usage("'s1'", "4", tokens(9))},
        {"rows of no session or of an unknown one", usage("NULL", "99", tokens(1)) +
                                                        usage("'gone'", "99", tokens(2)) +
                                                        usage("'s0'", "1", tokens(3))},
        {"a session with two agent states and usage",
         usage("'s3'", "8", tokens(5)) + usage("'s3'", "8", tokens(6))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        std::string path = testing::writeMiniMaxDatabase(home, usageSessions());
        if (!c.sql.empty()) home.sqlite(paths::kMiniMaxDatabase, c.sql);
        ReadOnlyDatabase database(path);
        // The addresses are compared, not the text, because both functions return a reference to
        // one fixed query. The check also confirms that this schema, which has no index on usage,
        // leads to the grouped form.
        ASSERT_EQ(&DesktopSessions::miniMaxQueryFor(database),
                  &DesktopSessions::miniMaxGroupedQuery());
        auto original = database.query(DesktopSessions::miniMaxQuery());
        auto grouped = database.query(DesktopSessions::miniMaxGroupedQuery());
        ASSERT_TRUE(original);
        ASSERT_TRUE(grouped);
        // Compares the full results, including the order of the rows.
        EXPECT_EQ(*grouped, *original);
        EXPECT_EQ(original->size(), 7u);
    }
}

TEST(MiniMaxReader, TheSubqueryStaysWhereAnIndexServesItOrTheTableHasNoRowids) {
    struct Case {
        const char* name;
        std::string before;  // run before the app's tables are made
        std::string after;
        bool grouped;
    };
    // An index on session_id or on ts keeps the subquery, while one on raw makes no difference. A
    // table without rowids keeps it too, whatever its indexes.
    const Case cases[] = {
        {"no index", "", "", true},
        {"an index on an unrelated column", "", "CREATE INDEX r ON local_runtime_token_usage(raw);",
         true},
        {"an index on the session id", "",
         "CREATE INDEX s ON local_runtime_token_usage(session_id);", false},
        {"an index led by the session id", "",
         "CREATE INDEX s ON local_runtime_token_usage(session_id, ts);", false},
        {"an index on the time stamp", "", "CREATE INDEX t ON local_runtime_token_usage(ts);",
         false},
        {"a table without rowids",
         "CREATE TABLE local_runtime_token_usage (id INTEGER PRIMARY KEY, session_id TEXT, "
         "ts INTEGER, raw TEXT) WITHOUT ROWID;",
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        // The table has to exist before the fixture runs, since SQLite cannot change an existing
        // table to WITHOUT ROWID.
        if (!c.before.empty()) home.sqlite(paths::kMiniMaxDatabase, c.before);
        std::string path = testing::writeMiniMaxDatabase(home, {session("a")});
        if (!c.after.empty()) home.sqlite(paths::kMiniMaxDatabase, c.after);
        ReadOnlyDatabase database(path);
        EXPECT_EQ(
            &DesktopSessions::miniMaxQueryFor(database),
            c.grouped ? &DesktopSessions::miniMaxGroupedQuery() : &DesktopSessions::miniMaxQuery());
        // Runs the reader from end to end, so whichever query was chosen must also work on this
        // schema.
        EXPECT_EQ(readAll(home).size(), 1u);
    }
}

TEST(MiniMaxReader, FailuresOfTheDatabase) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*make)(FixtureHome&);
        MonitorFailure expected;
    };
    // The failures are kept apart: nothing there is missing, a plain file at .minimax/v2 is
    // unavailable, and a file that is present but cannot be queried is unsupported. The last group
    // covers both text that is no database and a real database without a table the query needs.
    const Case cases[] = {
        {"missing", [](FixtureHome&) {}, MonitorFailure::missing},
        {"not-searchable", [](FixtureHome& h) { h.write(".minimax/v2", ""); },
         MonitorFailure::unavailable},
        {"text", [](FixtureHome& h) { h.write(paths::kMiniMaxDatabase, std::string(4096, 't')); },
         MonitorFailure::unsupported},
        {"no-questionnaires",
         [](FixtureHome& h) {
             testing::writeMiniMaxDatabase(h, {session("s")});
             h.sqlite(paths::kMiniMaxDatabase, "DROP TABLE questionnaire_requests;");
         },
         MonitorFailure::unsupported},
    };
    for (const auto& c : cases) {
        FixtureHome home;
        c.make(home);
        DesktopSessions::MiniMaxReader reader;
        // Reads through the SourceReader interface. The other tests call the static function, so
        // this is where the reader object itself is exercised.
        auto events = static_cast<SourceReader&>(reader).read(home.path());
        ASSERT_FALSE(events) << c.name;
        EXPECT_EQ(events.error(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korvane
