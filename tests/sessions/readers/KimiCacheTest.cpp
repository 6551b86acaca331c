/*
 * Feeds Kimi status, usage, error and model documents to KimiCache::read or straight to
 * DesktopSessions::kimi and checks the agent events that come back. Most tests write the documents
 * below a temporary home, read them through one cache and look events up by session key. Keeping
 * that cache across reads is what shows how changed, broken and vanished documents are noticed.
 * The tests that call DesktopSessions::kimi pass the documents as a map, which lets them leave out
 * the status time altogether.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/Date.h"
#include "platform/Paths.h"
#include "sessions/readers/KimiCache.h"
#include "support/DesktopFixtures.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using DesktopSessions::KimiCache;
using testing::FixtureHome;
using testing::KimiConversation;
using testing::kimiDocument;
using testing::kimiKey;
using testing::kimiUsage;

// Bare document name, without folder or extension. It is a key in the map given to
// DesktopSessions::kimi, while kimiDocument turns it into the path used with FixtureHome.
const std::string kStatuses = "conversation-statuses";

// A UUID per index, so cases stay apart.
std::string uuid(int n) {
    // A UUID has 36 characters and snprintf adds a terminating zero, hence 37. Only the first
    // group varies: n = 1 gives 1b4e2801, n = 2 gives 1b4e2802.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-2fa1-11d2-883f-0016d3cca427", 0x1b4e2800 + n);
    return text;
}

// Returns a pointer into the caller's vector, so it is valid only while that vector lives
// unchanged. Callers keep the list in a local variable for this reason. With duplicate sessions
// the first one wins.
const AgentEvent* find(const std::vector<AgentEvent>& events, const std::string& session) {
    for (const auto& e : events)
        if (e.session == session) return &e;
    return nullptr;
}

// A failed read is reported but does not stop the test, and an empty list is returned in its
// place. Tests that expect no events still fail on an error, because the expectation here has
// recorded it.
std::vector<AgentEvent> readAll(KimiCache& cache, const FixtureHome& home) {
    auto events = cache.read(home.path());
    EXPECT_TRUE(events) << (events ? "" : rawValue(events.error()));
    return events ? *events : std::vector<AgentEvent>{};
}

// The phase follows from the exact status word, and for "blocked" also from the errors. One event
// per case must come back, since an unknown word gives an idle conversation and does not drop it.
TEST(KimiReader, StatusWordsMapToPhases) {
    struct Case {
        Json status;
        Json errors;
        Phase expected;
    };
    // A blocked conversation fails only with a non-empty error list; null, an empty list and a
    // string leave it waiting. "failed" and "error" need no such list, as "error" with null shows.
    // Words are case-sensitive, so "Running" is idle, and so is the number 7.
    const Case cases[] = {
        {"running", nullptr, Phase::running},
        {"thinking", nullptr, Phase::running},
        {"busy", nullptr, Phase::running},
        {"working", nullptr, Phase::running},
        {"generating", nullptr, Phase::running},
        {"streaming", nullptr, Phase::running},
        {"processing", nullptr, Phase::running},
        {"blocked", Json::array(), Phase::waiting},
        {"blocked", nullptr, Phase::waiting},
        {"blocked", Json::array({{{"message", "quota"}}}), Phase::failed},
        {"blocked", "not a list", Phase::waiting},
        {"waiting", nullptr, Phase::waiting},
        {"approval_required", nullptr, Phase::waiting},
        {"waiting_for_input", nullptr, Phase::waiting},
        {"done", nullptr, Phase::done},
        {"completed", nullptr, Phase::done},
        {"finished", nullptr, Phase::done},
        {"success", nullptr, Phase::done},
        {"failed", Json::array({1}), Phase::failed},
        {"error", nullptr, Phase::failed},
        {"aborted", nullptr, Phase::interrupted},
        {"cancelled", nullptr, Phase::interrupted},
        {"stopped", nullptr, Phase::interrupted},
        {"Running", nullptr, Phase::idle},
        {"paused", nullptr, Phase::idle},
        {7, nullptr, Phase::idle},
    };
    FixtureHome home;
    std::vector<KimiConversation> conversations;
    // The case's index goes into its key, so the check below finds the event of case i whatever
    // order the reader lists them in.
    for (size_t i = 0; i < std::size(cases); ++i)
        conversations.push_back(
            {kimiKey(uuid(int(i))), cases[i].status,
             kimiUsage("2025-03-01T10:00:00Z", std::nullopt, std::nullopt, std::nullopt),
             cases[i].errors, nullptr});
    testing::writeKimiDocuments(home, conversations);
    KimiCache cache;
    auto events = readAll(cache, home);
    ASSERT_EQ(events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const AgentEvent* e = find(events, kimiKey(uuid(int(i))));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->phase, cases[i].expected) << cases[i].status << " " << cases[i].errors;
    }

    // Without the errors document a blocked conversation waits.
    home.remove(kimiDocument("conversation-errors"));
    // Case 9 is the blocked one with the "quota" error, which counted as failed in the first read.
    // Its status is unchanged, so turning to waiting shows that the cached errors were dropped
    // along with their document.
    auto again = readAll(cache, home);
    EXPECT_EQ(find(again, kimiKey(uuid(9)))->phase, Phase::waiting);
}

// Six keys go in and three events come out. Dropped are a key ending in 42 instead of a UUID, a
// UUID with a trailing "x", and the key that has only a model. A bare UUID without the usual
// prefix is accepted.
TEST(KimiReader, ConversationsAreTheUnionOfStatusesAndUsage) {
    FixtureHome home;
    const std::string onlyUsage = kimiKey("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const std::string onlyStatus = kimiKey(uuid(1));
    const std::string bare = uuid(2);
    testing::writeKimiDocuments(
        home,
        {
            {onlyUsage, nullptr, kimiUsage("2025-03-01T10:15:30.250Z", "kimi-k2", 1000, 256000),
             nullptr, "ignored-model"},
            {onlyStatus, "done", nullptr, nullptr, "kimi-k2-turbo"},
            {bare, "done", nullptr, nullptr, nullptr},
            {"user:1:conversation:42", "running", nullptr, nullptr, nullptr},
            {"user:1:conversation:" + uuid(3) + "x", "running", nullptr, nullptr, nullptr},
            // Only in the models document: not a conversation.
            {kimiKey(uuid(4)), nullptr, nullptr, nullptr, "kimi-k2"},
        });
    KimiCache cache;
    auto events = readAll(cache, home);
    ASSERT_EQ(events.size(), 3u);

    // The usage model "kimi-k2" takes precedence over "ignored-model" from the models document.
    // With no status the phase is idle, and the title ends in the first eight characters of the
    // UUID.
    AgentEvent expected;
    expected.source = "Kimi";
    expected.session = onlyUsage;
    expected.date = *parseIso8601("2025-03-01T10:15:30.250Z");
    expected.phase = Phase::idle;
    expected.title = "Kimi · 1b4e28ba";
    expected.model = "kimi-k2";
    expected.context = ContextUsage{1000, 256000};
    EXPECT_EQ(*find(events, onlyUsage), expected);

    // This conversation has no usage, so its model falls back to the models document and it has no
    // context.
    const AgentEvent* status = find(events, onlyStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->model, "kimi-k2-turbo");
    EXPECT_FALSE(status->context);
    ASSERT_TRUE(find(events, bare));
    EXPECT_EQ(find(events, bare)->title, "Kimi · " + bare.substr(0, 8));
    // Listed by key, so equal documents give equal lists.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.session < b.session; }));
}

// An open conversation takes the later of its own update time and the statuses document's
// modification time. One that has ended keeps its update time, and the document's time only stands
// in when there is none.
TEST(KimiReader, RunningConversationsTakeTheLaterOfUpdateAndStatusTimes) {
    const Date statusTime = 800000000;
    const std::string hourOld = formatIso8601(statusTime - 3600);
    const std::string later = formatIso8601(statusTime + 60);
    struct Case {
        std::string status;
        Json usage;
        Date expected;
    };
    // For "running", an update at 799996400 loses to the status time 800000000, while for "done"
    // it is kept. "waiting" with an update at 800000060 keeps that later time. "yesterday" does
    // not parse and counts as missing. The last case shows the offset being applied:
    // 10:15:30+02:00 is 08:15:30Z.
    const Case cases[] = {
        {"running", kimiUsage(hourOld, {}, {}, {}), statusTime},
        {"waiting", kimiUsage(later, {}, {}, {}), statusTime + 60},
        {"running", nullptr, statusTime},
        {"done", kimiUsage(hourOld, {}, {}, {}), statusTime - 3600},
        {"done", nullptr, statusTime},
        {"failed", kimiUsage("yesterday", {}, {}, {}), statusTime},
        {"done", kimiUsage("2025-03-01T10:15:30+02:00", {}, {}, {}),
         *parseIso8601("2025-03-01T08:15:30Z")},
    };
    FixtureHome home;
    std::vector<KimiConversation> conversations;
    for (size_t i = 0; i < std::size(cases); ++i)
        conversations.push_back(
            {kimiKey(uuid(int(i))), cases[i].status, cases[i].usage, nullptr, nullptr});
    testing::writeKimiDocuments(home, conversations);
    // This has to follow the writing of the documents, because a write sets the modification time
    // to the present.
    home.setModified(kimiDocument(kStatuses), statusTime);
    KimiCache cache;
    auto events = readAll(cache, home);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const AgentEvent* e = find(events, kimiKey(uuid(int(i))));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->date, cases[i].expected) << i;
    }
}

// With no status time to fall back on, a conversation is still listed and gets a fixed early date.
// This is checked once for usage without an update time and once for a status without usage.
TEST(KimiReader, WithoutAnyTimeTheDateIsTheDistantPast) {
    const auto key = kimiKey(uuid(0));
    std::map<std::string, Json> documents = {
        {"conversation-context-usage", {{key, kimiUsage({}, {}, {}, {})}}}};
    auto events = DesktopSessions::kimi(documents, std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].date, kDistantPast);
    documents = {{kStatuses, {{key, "running"}}}};
    events = DesktopSessions::kimi(documents, std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].date, kDistantPast);
}

// Bad numbers cost a conversation its context, not its event, so the list keeps one entry per
// case.
TEST(KimiReader, ContextNeedsValidTokensAndAnAcceptableWindow) {
    struct Case {
        Json usage;
        std::optional<ContextUsage> expected;
    };
    // A window that is a number out of range, 0 or 1000000001, discards the whole context. A
    // missing window or the string "128000" only leaves the window unset and keeps the tokens.
    // Token counts must be whole, so 1000.0 passes while 10.5 and true do not; -1, 1000000001 and
    // a missing count also give no context.
    const Case cases[] = {
        {kimiUsage({}, {}, 1000, 128000), ContextUsage{1000, 128000}},
        {kimiUsage({}, {}, 1000, 0), std::nullopt},
        {kimiUsage({}, {}, 1000, 1000000001), std::nullopt},
        {kimiUsage({}, {}, 1000, std::nullopt), ContextUsage{1000, std::nullopt}},
        {{{"contextTokens", 1000}, {"maxContextTokens", "128000"}},
         ContextUsage{1000, std::nullopt}},
        {{{"contextTokens", 1000.0}, {"maxContextTokens", 4096.0}}, ContextUsage{1000, 4096}},
        {{{"contextTokens", 10.5}}, std::nullopt},
        {{{"contextTokens", true}}, std::nullopt},
        {kimiUsage({}, {}, -1, 128000), std::nullopt},
        {kimiUsage({}, {}, 1000000001, std::nullopt), std::nullopt},
        {kimiUsage({}, {}, std::nullopt, 128000), std::nullopt},
    };
    std::map<std::string, Json> documents = {{"conversation-context-usage", Json::object()}};
    for (size_t i = 0; i < std::size(cases); ++i)
        documents["conversation-context-usage"][kimiKey(uuid(int(i)))] = cases[i].usage;
    auto events = DesktopSessions::kimi(documents, std::nullopt);
    ASSERT_EQ(events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const AgentEvent* e = find(events, kimiKey(uuid(int(i))));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->context, cases[i].expected) << cases[i].usage;
    }
}

TEST(KimiReader, ChangedDocumentsAreReadAgainAndEveryRecordRebuilt) {
    FixtureHome home;
    const auto a = kimiKey(uuid(1)), b = kimiKey(uuid(2));
    testing::writeKimiDocuments(
        home, {{a, "running", nullptr, nullptr, "k1"}, {b, "done", nullptr, nullptr, "k1"}});
    KimiCache cache;
    auto first = readAll(cache, home);
    ASSERT_EQ(first.size(), 2u);
    // Nothing changed on disk, so a second read has to give an equal list.
    EXPECT_EQ(readAll(cache, home), first);

    testing::writeKimiDocument(home, "conversation-models", {{a, "k2"}, {b, "k3"}});
    // Same size and inode: only the date tells the new content apart.
    home.setModified(kimiDocument("conversation-models"), 900000000);
    // Only the models document changed, yet both conversations must still be there with their new
    // models. Their statuses come from what the cache kept of the other document.
    auto second = readAll(cache, home);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(find(second, a)->model, "k2");
    EXPECT_EQ(find(second, b)->model, "k3");

    // A vanished document counts as empty.
    home.remove(kimiDocument("conversation-models"));
    auto third = readAll(cache, home);
    EXPECT_EQ(find(third, a)->model, "");

    // Pausing forgets everything; nothing is left of a removed folder.
    static_cast<SourceReader&>(cache).reset();
    // A missing folder is a successful read with no events; an error would be reported by readAll.
    home.remove(paths::homeRelative(paths::kKimiAgent));
    EXPECT_TRUE(readAll(cache, home).empty());
}

// A document that exists but cannot be used is an error, unlike a missing one, which counts as
// empty. What was read before is not passed off as current.
TEST(KimiReader, UnreadableChangedDocumentFailsUntilFixedAndKeepsTheCache) {
    struct Case {
        const char* name;
        void (*damage)(FixtureHome&);
    };
    // The three kinds are JSON that breaks off, valid JSON whose top level is no object, and a
    // file one byte over the limit.
    const Case cases[] = {
        {"malformed", [](FixtureHome& h) { h.write(kimiDocument(kStatuses), "{\"a\": "); }},
        {"array", [](FixtureHome& h) { h.write(kimiDocument(kStatuses), "[]"); }},
        {"too-large",
         [](FixtureHome& h) {
             h.writeSized(kimiDocument(kStatuses), KimiCache::kDocumentLimit + 1, ' ');
         }},
    };
    for (const auto& c : cases) {
        FixtureHome home;
        const auto key = kimiKey(uuid(1));
        testing::writeKimiDocuments(home, {{key, "running", nullptr, nullptr, "k1"}});
        KimiCache cache;
        auto good = readAll(cache, home);
        ASSERT_EQ(good.size(), 1u) << c.name;

        c.damage(home);
        // The second attempt matters: if the broken file were noted as already seen, an unchanged
        // file would then be answered from the older good data.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto failed = cache.read(home.path());
            ASSERT_FALSE(failed) << c.name;
            EXPECT_EQ(failed.error(), MonitorFailure::unavailable) << c.name;
        }
        // Another document changing meanwhile does not get past the broken one.
        testing::writeKimiDocument(home, "conversation-models", {{key, "k2"}});
        home.setModified(kimiDocument("conversation-models"), 900000000);
        EXPECT_FALSE(cache.read(home.path())) << c.name;

        home.remove(kimiDocument(kStatuses));
        testing::writeKimiDocument(home, kStatuses, {{key, "done"}});
        // The model "k2" was written while reads were failing, so seeing it here shows that the
        // change was not lost in those failed reads.
        auto fixed = readAll(cache, home);
        ASSERT_EQ(fixed.size(), 1u) << c.name;
        EXPECT_EQ(fixed[0].phase, Phase::done) << c.name;
        EXPECT_EQ(fixed[0].model, "k2") << c.name;
    }
}

TEST(KimiReader, DocumentOfTheLargestSizeIsRead) {
    FixtureHome home;
    const auto key = kimiKey(uuid(1));
    std::string body = "{\"" + key + "\": \"running\"";
    // Spaces before the closing brace are valid JSON, so they can pad the text to the exact limit.
    // The 1 taken off leaves room for the brace, giving 2097151 bytes in total. One byte more is
    // the too-large case of the test before.
    body += std::string(KimiCache::kDocumentLimit - body.size() - 1, ' ') + "}";
    ASSERT_EQ(body.size(), 2097151u);
    home.write(kimiDocument(kStatuses), body);
    KimiCache cache;
    auto events = readAll(cache, home);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, Phase::running);
}

TEST(KimiReader, DocumentsThatAreNoRegularFilesCountAsAbsent) {
    FixtureHome home;
    const auto key = kimiKey(uuid(1));
    testing::writeKimiDocuments(home, {{key, "running", nullptr, nullptr, "k1"}});
    KimiCache cache;
    ASSERT_EQ(readAll(cache, home).size(), 1u);

    // The statuses document becomes a link to a copy beside it, the models one to a file
    // outside the folder: neither is followed.
    std::string copy = testing::writeKimiDocument(home, "copy", {{key, "done"}});
    std::string outside = home.write("elsewhere.json", "{\"" + key + "\": \"stolen\"}");
    home.remove(kimiDocument(kStatuses));
    home.symlink(kimiDocument(kStatuses), copy);
    home.remove(kimiDocument("conversation-models"));
    home.symlink(kimiDocument("conversation-models"), outside);
    // Following the statuses link would yield a finished conversation. With both links counted as
    // absent no document names a conversation, so the list is empty.
    EXPECT_TRUE(readAll(cache, home).empty());

    // Nor is a FIFO opened, which could block the read.
    home.remove(kimiDocument(kStatuses));
    home.fifo(kimiDocument(kStatuses));
    // The usage document gives the conversation another source. Its event shows that the read went
    // on past the FIFO, and the idle phase shows that no status was taken from it.
    testing::writeKimiDocument(home, "conversation-context-usage",
                               {{key, kimiUsage("2025-03-01T10:00:00Z", {}, {}, {})}});
    auto events = readAll(cache, home);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].phase, Phase::idle);
}

}  // namespace
}  // namespace korvane
