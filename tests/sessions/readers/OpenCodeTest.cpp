/*
 * Runs the OpenCode reader on temporary home folders that hold a session database and, where a
 * test needs it, a model catalogue, and checks the records that come back. Sessions and messages
 * are built by small helpers, written into the home, read through readAll and looked up by session
 * id. The phase comes from a session's latest message; the context joins that message's token
 * count with the capacity the catalogue lists for its provider and model. A reader keeps the
 * loaded catalogue between calls, so in the reload test the order of calls matters. Trouble with
 * the catalogue costs only capacities, while an unusable database fails the whole read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "core/Date.h"
#include "platform/Paths.h"
#include "sessions/readers/OpenCode.h"
#include "support/DesktopFixtures.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;
using testing::OpenCodeMessage;
using testing::OpenCodeReply;
using testing::OpenCodeSession;

constexpr int64_t kUpdated = 1700000000000;  // 2023-11-14T22:13:20Z

// Title and folder are derived from the id, so a record that mixed up two rows would show it. All
// sessions share one update time unless a test changes it.
OpenCodeSession session(const std::string& id, std::vector<OpenCodeMessage> messages = {}) {
    return {id,       "Title of " + id, "/work/" + id,      std::nullopt,
            kUpdated, std::nullopt,     std::move(messages)};
}

// The creation time goes both into the message row and into its JSON, so the two cannot disagree.
OpenCodeMessage reply(const std::string& id, const OpenCodeReply& r) {
    return {id, r.created, testing::openCodeAssistant(r)};
}

// A reply that finished normally and so reads as done; only tokens, provider and model vary.
// Without a token count the session gets no context. The suffix keeps message ids apart from
// session ids.
OpenCodeMessage reply(const std::string& id, std::optional<int64_t> tokens,
                      const std::string& provider = "p", const std::string& model = "m") {
    OpenCodeReply r;
    r.provider = provider;
    r.model = model;
    r.created = 1;
    r.completed = 2;
    r.finish = "stop";
    r.tokens = tokens;
    return reply(id + "-reply", r);
}

// The pointer leads into the given vector and is valid only as long as that vector is. A missing
// session gives null, which is why callers assert the result before using it.
const AgentEvent* find(const std::vector<AgentEvent>& events, const std::string& session) {
    for (const auto& e : events)
        if (e.session == session) return &e;
    return nullptr;
}

// Records a failure and carries on with an empty list, because a fatal assertion cannot be used in
// a function that returns a value. Callers check the size or the lookup next. The error is read
// only when there is one.
std::vector<AgentEvent> readAll(OpenCode& reader, const FixtureHome& home) {
    auto events = reader.sessions(home.path());
    EXPECT_TRUE(events) << (events ? "" : rawValue(events.error()));
    return events ? *events : std::vector<AgentEvent>{};
}

TEST(OpenCodeReader, LatestMessageDecidesThePhase) {
    struct Case {
        const char* name;
        std::optional<std::string> error;
        std::optional<int64_t> completed;
        std::optional<std::string> finish;
        Phase expected;
    };
    // An error is looked at first: the exact name MessageAbortedError means interrupted, and any
    // other, even the same word in lower case, means failed, also on a completed reply. Without an
    // error, a reply that has not completed is running whatever its finish says. A completed one
    // is still running after "tool-calls", because the agent goes on with the results, and is done
    // otherwise.
    const Case cases[] = {
        {"aborted", "MessageAbortedError", std::nullopt, std::nullopt, Phase::interrupted},
        {"error-completed", "APIError", 5, "stop", Phase::failed},
        {"abort-lowercase", "messageabortederror", std::nullopt, std::nullopt, Phase::failed},
        {"tool-calls", std::nullopt, 5, "tool-calls", Phase::running},
        {"stop", std::nullopt, 5, "stop", Phase::done},
        {"no-finish", std::nullopt, 5, std::nullopt, Phase::done},
        {"streaming", std::nullopt, std::nullopt, "tool-calls", Phase::running},
    };
    FixtureHome home;
    std::vector<OpenCodeSession> sessions;
    for (const auto& c : cases) {
        OpenCodeReply r;
        r.created = 10;
        r.error = c.error;
        r.completed = c.completed;
        r.finish = c.finish;
        // An older finished message must not count.
        OpenCodeReply older;
        older.created = 5;
        older.completed = 6;
        older.finish = "stop";
        // The newer reply is listed before the older one, so list order and time order disagree
        // and only the creation time gives the right answer.
        sessions.push_back(session(c.name, {reply(std::string(c.name) + "-new", r),
                                            reply(std::string(c.name) + "-old", older)}));
    }
    // A session without messages must still give a record, which is idle and has no context.
    sessions.push_back(session("empty"));
    sessions.push_back(session(
        "prompted", {{"prompt", 10, testing::openCodeUser("anthropic", "claude-opus-4", 10)}}));
    testing::writeOpenCodeDatabase(home, sessions);

    OpenCode reader;
    auto events = readAll(reader, home);
    ASSERT_EQ(events.size(), sessions.size());
    for (const auto& c : cases) {
        const AgentEvent* e = find(events, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->phase, c.expected) << c.name;
    }
    const AgentEvent* empty = find(events, "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->phase, Phase::idle);
    EXPECT_EQ(empty->title, "Title of empty");
    EXPECT_EQ(empty->project, "/work/empty");
    EXPECT_FALSE(empty->context);
    // A user prompt names its model under "model"; the reply is still being produced.
    const AgentEvent* prompted = find(events, "prompted");
    ASSERT_TRUE(prompted);
    EXPECT_EQ(prompted->phase, Phase::running);
    EXPECT_EQ(prompted->model, "claude-opus-4");
    EXPECT_EQ(prompted->provider, "anthropic");
}

// The three sessions are written with the oldest first, so the expected order can only come from
// sorting by update time.
TEST(OpenCodeReader, BuildsRecordsNewestFirstAndLeavesOutArchivedSessions) {
    FixtureHome home;
    auto child = session("child", {reply("child", 1200, "OpenAI", "gpt-5")});
    child.title = "  Fix\tthe\n build  ";
    child.parent = "root";
    child.updated = kUpdated + 5000;
    auto root = session("root");
    auto archived = session("archived");
    archived.archived = kUpdated;
    // The latest update time of the three. If archived sessions were not left out, this one would
    // take the first place.
    archived.updated = kUpdated + 9000;
    testing::writeOpenCodeDatabase(home, {root, child, archived});

    OpenCode reader;
    auto events = readAll(reader, home);
    ASSERT_EQ(events.size(), 2u);
    AgentEvent expected;
    expected.source = "OpenCode";
    expected.session = "child";
    // The database holds milliseconds: 1700000000000 + 5000 becomes 1700000005.0 seconds.
    expected.date = dateFromUnix(1700000005.0);
    expected.phase = Phase::done;
    expected.project = "/work/child";
    expected.title = "Fix the build";
    expected.model = "gpt-5";
    expected.parent = "root";
    // This home has no catalogue, so the tokens stand without a capacity.
    expected.context = ContextUsage{1200, std::nullopt};
    expected.provider = "OpenAI";
    EXPECT_EQ(events[0], expected);
    EXPECT_EQ(events[1].session, "root");
    EXPECT_FALSE(events[1].parent);
    // Milliseconds, never seconds.
    EXPECT_EQ(formatIso8601(events[1].date), "2023-11-14T22:13:20Z");
}

TEST(OpenCodeReader, SkipsRowsWithoutAnIdOrAReadableUpdateTime) {
    FixtureHome home;
    testing::writeOpenCodeDatabase(home, {session("good")});
    // Written as raw SQL because the helper always supplies an id and a whole number. The first
    // row has no id and the second has a text as its update time, so both are skipped. The third
    // has a fractional time, which is accepted.
    home.sqlite(paths::kOpenCodeDatabase,
                "INSERT INTO session VALUES (NULL, 'g', NULL, 's', '/x', 't', '1', 1, 2, NULL);"
                "INSERT INTO session VALUES ('later', 'g', NULL, 's', '/x', 't', '1', 1, 'soon', "
                "NULL);"
                "INSERT INTO session VALUES ('real', 'g', NULL, 's', '/x', 't', '1', 1, "
                "1700000000500.5, NULL);");
    OpenCode reader;
    auto events = readAll(reader, home);
    ASSERT_EQ(events.size(), 2u);
    // 1700000000500.5 milliseconds is half a second after the update time of "good", so this row
    // comes first.
    EXPECT_EQ(events[0].session, "real");
    EXPECT_DOUBLE_EQ(events[0].date, dateFromUnix(1700000000.5005));
    EXPECT_EQ(events[1].session, "good");
}

TEST(OpenCodeReader, MalformedMessageDataLeavesTheRestOfTheSourceIntact) {
    FixtureHome home;
    // The first message's JSON breaks off inside "time". Its session keeps its row but gets
    // neither model nor context and stays idle, and the next session is read as usual.
    testing::writeOpenCodeDatabase(
        home, {session("broken", {{"bad", 10, "{\"role\": \"assistant\", \"time\": {"}}),
               session("fine", {reply("fine", 500)})});
    OpenCode reader;
    auto events = readAll(reader, home);
    ASSERT_EQ(events.size(), 2u);
    const AgentEvent* broken = find(events, "broken");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->phase, Phase::idle);
    EXPECT_EQ(broken->model, "");
    EXPECT_FALSE(broken->context);
    const AgentEvent* fine = find(events, "fine");
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->phase, Phase::done);
    EXPECT_EQ(fine->context, (ContextUsage{500, std::nullopt}));
}

TEST(OpenCodeReader, ContextTakesItsCapacityFromTheCatalogue) {
    struct Case {
        const char* name;
        std::optional<int64_t> tokens;
        std::string model;
        std::optional<ContextUsage> expected;
    };
    // Capacities are valid from 1 to 1000000000. A listed capacity of 0 or 1000000001 drops the
    // whole context, tokens included, whereas a model that is not listed keeps its tokens alone.
    // Zero tokens are a valid count and differ from a missing one, which gives no context.
    const Case cases[] = {
        {"listed", 1200, "big", ContextUsage{1200, 200000}},
        {"upper-bound", 1000000000, "max", ContextUsage{1000000000, 1000000000}},
        {"zero-size", 1200, "zero", std::nullopt},
        {"oversized", 1200, "huge", std::nullopt},
        {"unlisted", 1200, "other", ContextUsage{1200, std::nullopt}},
        {"no-tokens", std::nullopt, "big", std::nullopt},
        {"zero-tokens", 0, "big", ContextUsage{0, 200000}},
    };
    FixtureHome home;
    std::vector<OpenCodeSession> sessions;
    for (const auto& c : cases)
        sessions.push_back(session(c.name, {reply(c.name, c.tokens, "p", c.model)}));
    testing::writeOpenCodeDatabase(home, sessions);
    // The catalogue is keyed by provider and then by model, so the replies above must name
    // provider "p" to find their entries.
    testing::writeOpenCodeCatalog(
        home, {{"p", {{"big", 200000}, {"max", 1000000000}, {"zero", 0}, {"huge", 1000000001}}}});

    OpenCode reader;
    auto events = readAll(reader, home);
    for (const auto& c : cases) {
        const AgentEvent* e = find(events, c.name);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->context, c.expected) << c.name;
    }
}

TEST(OpenCodeReader, AnIntegerBeyondSixtyFourBitsInTheCatalogueCostsOnlyItsOwnEntry) {
    struct Case {
        const char* name;
        std::string catalogue;
    };
    const std::string listed = R"("m":{"limit":{"context":200000}})";
    // The first number lies outside the models, in a member the reader does not need. The second
    // is the window of model n itself and lies below the smallest 64-bit integer. In both cases m
    // must keep its 200000.
    const Case cases[] = {
        {"in another member",
         R"({"p":{"models":{)" + listed + R"(},"cost":123456789012345678901234567890}})"},
        {"as another model's window",
         R"({"p":{"models":{)" + listed + R"(,"n":{"limit":{"context":-99999999999999999999}}}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        // Session b uses model n, which is missing from the first catalogue and unusable in the
        // second. Both must have the same outcome.
        testing::writeOpenCodeDatabase(home, {session("a", {reply("a", 1200, "p", "m")}),
                                              session("b", {reply("b", 1200, "p", "n")})});
        home.write(paths::kOpenCodeModels, c.catalogue);
        OpenCode reader;
        auto events = readAll(reader, home);
        ASSERT_TRUE(find(events, "a"));
        EXPECT_EQ(find(events, "a")->context, (ContextUsage{1200, 200000}));
        ASSERT_TRUE(find(events, "b"));
        // A window that is no integer lists nothing: the model keeps its tokens alone.
        EXPECT_EQ(find(events, "b")->context, (ContextUsage{1200, std::nullopt}));
    }
}

TEST(OpenCodeReader, TokenTextsThatAreNotValidCountsGiveNoContext) {
    const char* texts[] = {"1000000001", "-5", "2.5", "\"many\""};
    FixtureHome home;
    std::vector<OpenCodeSession> sessions;
    for (const char* text : texts) {
        // The JSON is put together by hand because OpenCodeReply holds its tokens as an integer
        // and could not carry 2.5 or a string.
        std::string data = R"({"role":"assistant","modelID":"m","providerID":"p",)"
                           R"("time":{"created":1,"completed":2},"tokens":{"total":)" +
                           std::string(text) + "}}";
        sessions.push_back(session(text, {{std::string(text) + "-m", 1, data}}));
    }
    testing::writeOpenCodeDatabase(home, sessions);
    OpenCode reader;
    auto events = readAll(reader, home);
    // The sessions themselves must all be there, otherwise the loop below would pass without
    // checking them.
    ASSERT_EQ(events.size(), std::size(texts));
    for (const auto& e : events)
        EXPECT_FALSE(e.context) << e.session;
}

TEST(OpenCodeReader, CatalogueIsReloadedWhenItsModificationDateChanges) {
    FixtureHome home;
    testing::writeOpenCodeDatabase(home, {session("s", {reply("s", 100)})});
    testing::writeOpenCodeCatalog(home, {{"p", {{"m", 1000}}}});
    // Sets the date explicitly, so that the test does not depend on the clock or on how finely the
    // file system keeps time.
    home.setModified(paths::kOpenCodeModels, 5000);
    // One reader serves the whole test, because the loaded catalogue lives in it. A new reader for
    // each step would hide a wrong reload.
    OpenCode reader;
    // Each call performs a complete read, including the check of the catalogue's date. An empty
    // result can mean no record, no context or no capacity.
    auto capacity = [&] {
        auto events = readAll(reader, home);
        return events.empty() || !events[0].context ? std::nullopt : events[0].context->capacity;
    };
    EXPECT_EQ(capacity(), 1000);

    // Same date: the loaded catalogue stands.
    testing::writeOpenCodeCatalog(home, {{"p", {{"m", 2000}}}});
    home.setModified(paths::kOpenCodeModels, 5000);
    EXPECT_EQ(capacity(), 1000);
    // A new date reloads it, once.
    home.setModified(paths::kOpenCodeModels, 5001);
    EXPECT_EQ(capacity(), 2000);
    EXPECT_EQ(capacity(), 2000);

    // Moved away, the capacities go; moved back with its old date, they return.
    std::string path = home.at(paths::kOpenCodeModels);
    // Renaming keeps the file's modification date, so after the move back the reader meets 5001
    // again. It must not take the equal date as proof that it still holds the capacities.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0);
    EXPECT_EQ(capacity(), std::nullopt);
    EXPECT_EQ(capacity(), std::nullopt);
    ASSERT_EQ(std::rename((path + ".away").c_str(), path.c_str()), 0);
    EXPECT_EQ(capacity(), 2000);

    // Reset forgets the catalogue, so an unchanged date is read again.
    testing::writeOpenCodeCatalog(home, {{"p", {{"m", 3000}}}});
    home.setModified(paths::kOpenCodeModels, 5001);
    // The file already says 3000, but its date is still 5001, so the loaded 2000 stands until the
    // reset.
    EXPECT_EQ(capacity(), 2000);
    SourceReader& asReader = reader;
    asReader.reset();
    EXPECT_EQ(capacity(), 3000);
}

TEST(OpenCodeReader, UnusableCataloguesLeaveOnlyTheCapacitiesOut) {
    struct Case {
        const char* name;
        void (*make)(FixtureHome&);
    };
    // Opening a FIFO for reading normally blocks until someone writes to it, so a reader that did
    // not check the file type would hang on the first case. In the last case a list in place of
    // models, a number in place of a provider and a capacity given as text must each be passed
    // over without losing the good entry for n.
    const Case cases[] = {
        {"fifo", [](FixtureHome& h) { h.fifo(paths::kOpenCodeModels); }},
        {"oversized",
         [](FixtureHome& h) {
             // One byte above the limit, the smallest size that has to be refused.
             h.writeSized(paths::kOpenCodeModels, OpenCode::kCatalogLimit + 1, ' ');
         }},
        {"malformed",
         [](FixtureHome& h) { h.write(paths::kOpenCodeModels, "{\"p\": {\"models\""); }},
        {"array", [](FixtureHome& h) { h.write(paths::kOpenCodeModels, "[1, 2]"); }},
        {"folder", [](FixtureHome& h) { h.mkdir(paths::kOpenCodeModels); }},
        {"odd-shapes",
         [](FixtureHome& h) {
             h.write(paths::kOpenCodeModels,
                     R"({"q": {"models": []}, "r": 5, "p": {"models": {"m": {"limit": )"
                     R"({"context": "1000"}}, "n": {"limit": {"context": 64000.0}}}}})");
         }},
    };
    for (const auto& c : cases) {
        FixtureHome home;
        // Session s uses model m and t uses n. In the catalogue of odd shapes, m has a string as
        // its window and n has 64000.0.
        testing::writeOpenCodeDatabase(
            home, {session("s", {reply("s", 100)}), session("t", {reply("t", 100, "p", "n")})});
        c.make(home);
        OpenCode reader;
        auto events = reader.sessions(home.path());
        ASSERT_TRUE(events) << c.name;
        ASSERT_EQ(events->size(), 2u) << c.name;
        EXPECT_EQ(find(*events, "s")->context, (ContextUsage{100, std::nullopt})) << c.name;
        // Only the well-formed entry of the last catalogue counts (64000.0 is whole).
        auto expected =
            std::string(c.name) == "odd-shapes" ? std::optional<int64_t>(64000) : std::nullopt;
        EXPECT_EQ(find(*events, "t")->context, (ContextUsage{100, expected})) << c.name;
    }
}

TEST(OpenCodeReader, FailuresOfTheDatabase) {
    // One reader goes through all the homes, so each result has to come from the home it is given
    // and not from the failure before it.
    OpenCode reader;
    {
        // An empty home has no database at all, which is reported as missing and not as an error
        // in reading.
        FixtureHome home;
        auto events = reader.sessions(home.path());
        ASSERT_FALSE(events);
        EXPECT_EQ(events.error(), MonitorFailure::missing);
    }
    {
        FixtureHome home;  // the data folder is a file: the path cannot be searched
        // With a file where the folder should be, looking up the database path fails with an error
        // other than "no such file". This tells unavailable apart from missing.
        home.write(paths::kOpenCodeData, "");
        auto events = reader.sessions(home.path());
        ASSERT_FALSE(events);
        EXPECT_EQ(events.error(), MonitorFailure::unavailable);
    }
    {
        FixtureHome home;
        // The file exists and can be read, but 4096 letters lack the header of an SQLite database,
        // so the format is what is reported.
        home.write(paths::kOpenCodeDatabase, std::string(4096, 'x'));
        auto events = reader.sessions(home.path());
        ASSERT_FALSE(events);
        EXPECT_EQ(events.error(), MonitorFailure::unsupported);
    }
    {
        FixtureHome home;  // an older schema without time_archived
        // A valid database with both tables but without a column the reader relies on. The read
        // fails as unsupported instead of returning every session as not archived.
        home.sqlite(paths::kOpenCodeDatabase,
                    "CREATE TABLE session (id TEXT, title TEXT, time_updated INTEGER, "
                    "directory TEXT, parent_id TEXT);"
                    "CREATE TABLE message (id TEXT, session_id TEXT, time_created INTEGER, "
                    "data TEXT);");
        auto events = reader.sessions(home.path());
        ASSERT_FALSE(events);
        EXPECT_EQ(events.error(), MonitorFailure::unsupported);
    }
}

}  // namespace
}  // namespace korvane
