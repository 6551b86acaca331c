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

MiniMaxSession session(const std::string& id, std::optional<std::string> status = "running") {
    MiniMaxSession s;
    s.id = id;
    s.status = std::move(status);
    s.title = "Title of " + id;
    s.updated = kUpdated;
    s.workspace = "/work/" + id;
    return s;
}

const AgentEvent* find(const std::vector<AgentEvent>& events, const std::string& session) {
    for (const auto& e : events)
        if (e.session == session) return &e;
    return nullptr;
}

std::vector<AgentEvent> readAll(const FixtureHome& home) {
    auto events = DesktopSessions::miniMax(home.path());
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
        auto s = session(word, word);
        // A listed status wins over the terminal outcome.
        s.states = {{"t1", "failed"}};
        sessions.push_back(s);
    }
    testing::writeMiniMaxDatabase(home, sessions);
    auto events = readAll(home);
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
    child.title = "  Refactor \n the parser ";
    child.updated = kUpdated + 2500;
    child.parent = "root";
    child.workspace = "/work/ws";
    child.projectWorkspace = "/work/project";
    child.extraData = testing::miniMaxExtraData("MiniMax-M2", 204800);
    // Two agents hold state for the session: it is still one session.
    child.states = {{"turn-9", std::nullopt}, {"turn-3", "completed"}};
    child.usage = {{10, testing::miniMaxTokens(100)},
                   {30, testing::miniMaxTokens(3000)},
                   {20, testing::miniMaxTokens(200)}};
    auto root = session("root", "completed");
    root.parent = "";  // empty: top level
    auto archived = session("archived");
    archived.archived = true;
    auto hidden = session("hidden");
    hidden.visibility = "hidden";
    testing::writeMiniMaxDatabase(home, {root, child, archived, hidden});

    auto events = readAll(home);
    ASSERT_EQ(events.size(), 2u);
    AgentEvent expected;
    expected.source = "MiniMax Code";
    expected.session = "child";
    expected.date = dateFromUnix(1700000002.5);
    expected.phase = Phase::running;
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
    auto window = [](std::optional<int64_t> n) { return testing::miniMaxExtraData("m", n); };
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
    EXPECT_EQ(find(events, "malformed-extra")->model, "");
}

TEST(MiniMaxReader, DropsRowsWithoutAnIdOrAReadableUpdateTime) {
    FixtureHome home;
    testing::writeMiniMaxDatabase(home, {session("good")});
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

TEST(MiniMaxReader, FailuresOfTheDatabase) {
    struct Case {
        const char* name;
        void (*make)(FixtureHome&);
        MonitorFailure expected;
    };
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
        auto events = static_cast<SourceReader&>(reader).read(home.path());
        ASSERT_FALSE(events) << c.name;
        EXPECT_EQ(events.error(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korvane
