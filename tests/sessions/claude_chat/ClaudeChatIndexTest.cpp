/*
 * Checks ClaudeChatIndex, which recognises a decoded chat cache and turns its conversations into
 * AgentEvents. Inputs are either committed fixtures, decoded through ClaudeChatBlob, or bytes
 * built here: a ChatConversation goes into a page, the page into a ChatQuery, and chatCache joins
 * the queries into one cache. The parsed and failure helpers then run the parser and return the
 * event list or the error, so a test states only what it expects. The tests pin down which
 * conversations are listed, how copies in several queries are merged, and which limits and
 * malformed values make the whole parse fail.
 */
#include "sessions/claude_chat/ClaudeChatIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sessions/claude_chat/ClaudeChatBlob.h"
#include "support/ChatBlobBuilder.h"

namespace korvane {
namespace {

using testing::chatCache;
using testing::ChatConversation;
using testing::ChatQuery;
using testing::KeyForm;
using testing::pagedData;
using testing::V8Writer;

// The checks do not stop the test: a fixture that cannot be read or decoded is reported here, and
// the caller goes on with an empty string.
std::string decodedFixture(const char* name) {
    const auto path = std::filesystem::path(KORVANE_FIXTURE_DIR) / "claude-chat" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    auto value = ClaudeChatBlob::decode(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(value);
    return value ? *value : std::string();
}

// The baseline that is listed with phase idle and title "Chat". Tests change one property of it,
// so its defaults must keep meeting every listing rule.
ChatConversation active(std::string uuid, std::string updatedAt = "2025-03-01T10:00:00Z") {
    ChatConversation c;
    c.uuid = std::move(uuid);
    c.name = "Chat";
    c.updatedAt = std::move(updatedAt);
    return c;
}

// Wraps the conversations as the single page of one chat list query. The key form decides only how
// the query key is written, not the data under it.
ChatQuery paged(std::vector<ChatConversation> page, KeyForm key = KeyForm::dense) {
    return ChatQuery{pagedData({std::move(page)}), "chat_conversation_list", key};
}

// A failed parse is reported and gives an empty list, so callers check the size with ASSERT before
// they index into the result.
std::vector<AgentEvent> parsed(const std::string& bytes) {
    auto result = ClaudeChatIndex::parse(bytes);
    EXPECT_TRUE(result);
    return result ? *result : std::vector<AgentEvent>();
}

// If the parse unexpectedly succeeds, the result is an error that no test here expects, so the
// caller's comparison fails as well.
MonitorFailure failure(const std::string& bytes) {
    auto result = ClaudeChatIndex::parse(bytes);
    EXPECT_FALSE(result);
    return result ? MonitorFailure::missing : result.error();
}

// Keeps the order of the events, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> sessionsOf(const std::vector<AgentEvent>& events) {
    std::vector<std::string> out;
    for (const AgentEvent& e : events)
        out.push_back(e.session);
    return out;
}

// kA sorts before kB. The merge test relies on this when it stores kB first and expects kA first.
const char* kA = "0a000000-0000-4000-8000-00000000000a";
const char* kB = "0b000000-0000-4000-8000-00000000000b";

TEST(ClaudeChatIndex, ReadsTheCommittedCache) {
    const auto events = parsed(decodedFixture("index.blob"));
    // Archived and temporary conversations are left out; the older starred copy of the
    // second conversation loses to the newer one of the paged list.
    ASSERT_EQ(sessionsOf(events),
              (std::vector<std::string>{
                  "0a000000-0000-4000-8000-000000000002", "0e000000-0000-4000-8000-000000000005",
                  "0f000000-0000-4000-8000-000000000006", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}));

    // One event is compared as a whole, so the source name, model and link are checked together
    // with the title and date. The destination ends in the same uuid as the session.
    AgentEvent running;
    running.source = "Claude Chat";
    running.session = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    running.date = *parseIso8601("2025-03-01T10:15:30.123Z");
    running.phase = Phase::running;
    running.project = "Korvane";
    running.title = "План релиза";
    running.model = "claude-sonnet-4";
    running.destination = "claude://claude.ai/chat/1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    EXPECT_EQ(events[3], running);

    EXPECT_EQ(events[0].title, "Café notes");
    EXPECT_EQ(events[0].model, "claude-opus-4");
    EXPECT_EQ(events[0].phase, Phase::done);
    EXPECT_EQ(events[0].date, *parseIso8601("2025-03-01T10:05:00Z"));
    // A conversation can be listed without a project; the field is then empty.
    EXPECT_EQ(events[0].project, "");
    // The same title that the rules test below expects for a missing, blank or overlong name.
    EXPECT_EQ(events[1].title, "Чат Claude");
    EXPECT_EQ(events[1].phase, Phase::idle);  // "last_settled_at" is a number there
    EXPECT_EQ(events[2].title, "Starred");    // from the sparse-keyed query
    EXPECT_EQ(events[2].phase, Phase::idle);

    // A second fixture goes through the same decode and parse steps and must give exactly one
    // conversation.
    const auto plain = parsed(decodedFixture("plain.blob"));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].title, "Plain");
}

TEST(ClaudeChatIndex, RecognitionLooksAtTheFirst256Bytes) {
    // Builds 400 filler bytes with the leading version byte, the queries marker at offset 2 and
    // the client state marker at the given offset. The queries marker is written last, so an
    // offset too close to 2 would have its marker overwritten.
    auto withMarkerAt = [](size_t at) {
        std::string bytes(400, '\x30');
        bytes[0] = '\xFF';
        bytes.replace(at, ClaudeChatIndex::kClientState.size(), ClaudeChatIndex::kClientState);
        bytes.replace(2, ClaudeChatIndex::kQueries.size(), ClaudeChatIndex::kQueries);
        return bytes;
    };
    // The two offsets pin the edge of the window: at 242 the marker still counts, and one byte
    // further its end falls outside the first 256 bytes.
    EXPECT_TRUE(ClaudeChatIndex::isIndex(withMarkerAt(242)));
    EXPECT_FALSE(ClaudeChatIndex::isIndex(withMarkerAt(243)));
    std::string noVersion = withMarkerAt(100);
    // Both markers are still in place here, so the first byte alone causes the rejection.
    noVersion[0] = '\x0F';
    EXPECT_FALSE(ClaudeChatIndex::isIndex(noVersion));
    EXPECT_FALSE(ClaudeChatIndex::isIndex(""));
    EXPECT_FALSE(ClaudeChatIndex::isIndex(decodedFixture("other.blob")));
    EXPECT_TRUE(ClaudeChatIndex::isIndex(decodedFixture("index.blob")));
}

TEST(ClaudeChatIndex, ConversationRulesDecideWhatIsListed) {
    struct Case {
        const char* name;
        ChatConversation conversation;
        bool listed;
        // The defaults match the active() conversation, so a row names a phase or title only where
        // its change affects them.
        Phase phase = Phase::idle;
        std::string title = "Chat";
    };
    // Applies one change to a fresh valid conversation, so a different outcome can come only from
    // that change.
    auto with = [](auto change) {
        ChatConversation c = active(kA);
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"active", active(kA), true},
        {"archived", with([](auto& c) { c.archived = true; }), false},
        {"temporary", with([](auto& c) { c.temporary = true; }), false},
        {"without is_temporary", with([](auto& c) { c.temporary.reset(); }), false},
        {"without is_archived", with([](auto& c) { c.archived.reset(); }), false},
        {"without updated_at", with([](auto& c) { c.updatedAt.reset(); }), false},
        {"updated_at in another format", with([](auto& c) { c.updatedAt = "2025-03-01 10:00"; }),
         false},
        {"updated_at with an offset",
         with([](auto& c) { c.updatedAt = "2025-03-01T12:00:00+02:00"; }), true},
        {"invalid uuid", with([](auto& c) { c.uuid = "0a000000-0000-4000-8000-00000000000g"; }),
         false},
        {"without uuid", with([](auto& c) { c.uuid.reset(); }), false},
        {"running wins over settled", with([](auto& c) {
             // Both signals are present: without the live status this conversation would be done,
             // as the "settled" row shows.
             c.liveStatus = "running";
             c.lastSettledAt = "2025-03-01T10:00:00Z";
         }),
         true, Phase::running},
        {"settled", with([](auto& c) { c.lastSettledAt = "2025-03-01T10:00:00.5Z"; }), true,
         Phase::done},
        {"settled at an unreadable time", with([](auto& c) { c.lastSettledAt = "yesterday"; }),
         true, Phase::idle},
        {"other live status", with([](auto& c) {
             // A live status other than "running" does not hide the settled time, so the phase is
             // done. The settled time equals updated_at here, while the "settled" row has it half
             // a second later.
             c.liveStatus = "idle";
             c.lastSettledAt = "2025-03-01T10:00:00Z";
         }),
         true, Phase::done},
        {"blank name", with([](auto& c) { c.name = " \t\n "; }), true, Phase::idle, "Чат Claude"},
        {"no name", with([](auto& c) { c.name.reset(); }), true, Phase::idle, "Чат Claude"},
        {"name over 4096 bytes", with([](auto& c) { c.name = std::string(4097, 'n'); }), true,
         Phase::idle, "Чат Claude"},
    };
    // Each conversation is parsed in a cache of its own, so an excluded one shows up as an empty
    // successful result, not as a failure.
    for (const Case& c : cases) {
        const auto events = parsed(chatCache({paged({c.conversation})}));
        ASSERT_EQ(events.size(), c.listed ? 1u : 0u) << c.name;
        // An unlisted conversation has no event to index into.
        if (!c.listed) continue;
        EXPECT_EQ(events[0].phase, c.phase) << c.name;
        EXPECT_EQ(events[0].title, c.title) << c.name;
    }
    // Project and model are cleaned to a single line: outer spaces go, and a tab or line break
    // inside becomes one space, so "  My\tproject " reads "My project".
    ChatConversation named = active(kA);
    named.project = "  My\tproject ";
    named.model = "claude\nmodel";
    const auto events = parsed(chatCache({paged({named})}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].project, "My project");
    EXPECT_EQ(events[0].model, "claude model");
}

TEST(ClaudeChatIndex, QueriesAreMergedByUuid) {
    ChatConversation early = active(kA, "2025-03-01T10:00:00Z");
    ChatConversation late = active(kA, "2025-03-01T11:00:00Z");
    early.name = "early";
    late.name = "late";
    // Both orders are tried, so the winner must come from updated_at (11:00 over 10:00) and not
    // from the position in the cache. The second query has a sparse key, so copies also merge
    // across key forms.
    for (const auto& order : {std::vector{early, late}, std::vector{late, early}}) {
        const auto events =
            parsed(chatCache({paged({order[0]}), paged({order[1]}, KeyForm::sparse)}));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].title, "late");
    }
    // With equal updated_at values the copy met first stays: "early" beats "second".
    ChatConversation same = early;
    same.name = "second";
    EXPECT_EQ(parsed(chatCache({paged({early}), paged({same})}))[0].title, "early");

    // Archived anywhere means excluded everywhere.
    ChatConversation archived = late;
    // The archived copy is the newer one. In both orders it removes the conversation entirely, so
    // the older active copy does not come back and only kB is left.
    archived.archived = true;
    for (const auto& order : {std::vector{early, archived}, std::vector{archived, early}})
        EXPECT_TRUE(parsed(chatCache({paged({order[0]}), paged({order[1], active(kB)})})).size() ==
                    1u);

    // Pages of one query, and a query whose data is a single page.
    ChatQuery twoPages{pagedData({{active(kB)}, {active(kA)}})};
    // Here "data" holds the conversation list directly, with no "pages" around it. The counts
    // given to endDense and endObject must match what was written, otherwise the value is
    // malformed.
    V8Writer single;
    single.beginObject().oneByte("data").beginDense(1).raw(conversationValue(late));
    single.endDense(1).endObject(1);
    // kB is on the first page and kA on the second, yet kA comes first: events are ordered by
    // uuid, not by page.
    EXPECT_EQ(sessionsOf(parsed(chatCache({twoPages}))), (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(parsed(chatCache({ChatQuery{single.bytes()}}))[0].title, "late");
}

TEST(ClaudeChatIndex, OnlyChatListKeysCount) {
    ChatQuery other = paged({active(kB)});
    // The name is one character short of the real one. A cache holding only such queries parses to
    // an empty list, and among real chat lists they are passed over.
    other.listName = "chat_conversation_lis";  // not the list name
    EXPECT_TRUE(parsed(chatCache({other})).empty());
    EXPECT_EQ(sessionsOf(parsed(chatCache({other, paged({active(kA)}), other}))),
              std::vector<std::string>{kA});

    // A dense key whose list name starts at h + 3 (after a padding byte) is not a chat list;
    // with no other chat list the name's presence makes the parse fail.
    std::string cache = chatCache({paged({active(kA)})});
    // Finds the place right after the bytes that open the dense key, where the list name begins.
    // The zero byte inserted there moves the name from h + 2 to h + 3.
    const std::string key = std::string(ClaudeChatIndex::kQueryKey) + "\x41\x02";
    const size_t at = cache.find(key) + key.size();
    std::string shifted = cache;
    shifted.insert(at, 1, '\0');
    EXPECT_EQ(failure(shifted), MonitorFailure::unsupported);

    // The list name outside any query key.
    ChatQuery mention = other;
    // The value itself is well formed, with an empty list under "data" and the list name as an
    // ordinary string under "x". Its own query key keeps the shortened name, so no chat list key
    // matches and the bare mention turns an empty result into a failure.
    mention.data = V8Writer()
                       .beginObject()
                       .oneByte("data")
                       .beginDense(0)
                       .endDense(0)
                       .oneByte("x")
                       .oneByte("chat_conversation_list")
                       .endObject(2)
                       .bytes();
    EXPECT_EQ(failure(chatCache({mention})), MonitorFailure::unsupported);
}

TEST(ClaudeChatIndex, UnreadableChatListsFailTheParse) {
    // Makes the given value the data of the only query in a cache, so the parse result depends on
    // that value alone.
    auto dataOf = [](V8Writer w) { return chatCache({ChatQuery{w.bytes()}}); };
    V8Writer deep;  // depth 24 inside a conversation
    // The outer object, the list and the conversation are three levels; the 21 objects in the loop
    // bring the depth to 3 + 21 = 24. Each level needs its own end call, in reverse order.
    deep.beginObject().oneByte("data").beginDense(1).beginObject().oneByte("name");
    for (int i = 0; i < 21; ++i)
        deep.beginObject().oneByte("x");
    deep.null();
    for (int i = 0; i < 21; ++i)
        deep.endObject(1);
    deep.endObject(1).endDense(1).endObject(1);
    V8Writer wide;
    // The elements are plain nulls, so the length of the list is the reason for the failure.
    wide.beginObject().oneByte("data").beginDense(4097);
    for (int i = 0; i < 4097; ++i)
        wide.null();
    wide.endDense(4097).endObject(1);

    // Every case must give unsupported. A chat list that cannot be read fails the parse and is
    // never reported as an empty list.
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"data is not an object", dataOf(V8Writer().oneByte("data"))},
        {"empty page", dataOf(V8Writer()
                                  .beginObject()
                                  .oneByte("pages")
                                  .beginDense(1)
                                  .beginObject()
                                  .endObject(0)
                                  .endDense(1)
                                  .endObject(1))},
        {"page without data",
         dataOf(V8Writer().beginObject().oneByte("name").oneByte("x").endObject(1))},
        {"data that is not a list",
         dataOf(V8Writer().beginObject().oneByte("data").oneByte("x").endObject(1))},
        {"unknown tag", dataOf(V8Writer().beginObject().oneByte("data").byte(0x72).endObject(1))},
        {"count mismatch",
         dataOf(V8Writer().beginObject().oneByte("data").beginDense(0).endDense(0).endObject(2))},
        {"depth 24", dataOf(deep)},
        {"4097 elements", dataOf(wide)},
        {"over 8 MiB", chatCache({paged({active(kA)})}) + std::string(8 << 20, '\0')},
        {"not a cache", std::string(300, '\xFF')},
    };
    // A chat list key without a state before it.
    std::string noState = chatCache({paged({active(kA)})});
    // Two bytes are swapped for two others, so the key and everything after it keep their offsets
    // and only the state marker is gone.
    noState.replace(noState.find(ClaudeChatIndex::kState), 2, "\x22\x06");
    cases.push_back({"no state before the key", noState});
    for (const Case& c : cases)
        EXPECT_EQ(failure(c.bytes), MonitorFailure::unsupported) << c.name;

    // Sanity: the deep case one level shallower reads.
    V8Writer shallow;
    // Three outer levels and 20 nested objects make depth 23. The conversation has no uuid and
    // would not be listed, but that is no parse error, so success here shows that the value was
    // readable.
    shallow.beginObject().oneByte("data").beginDense(1).beginObject().oneByte("name");
    for (int i = 0; i < 20; ++i)
        shallow.beginObject().oneByte("x");
    shallow.null();
    for (int i = 0; i < 20; ++i)
        shallow.endObject(1);
    shallow.endObject(1).endDense(1).endObject(1);
    EXPECT_TRUE(ClaudeChatIndex::parse(dataOf(shallow)));
}

TEST(ClaudeChatIndex, AtMost32ChatListQueries) {
    // All 32 queries hold the same conversation, so they merge into one event. The limit counts
    // queries, not conversations: the 33rd makes the parse fail.
    std::vector<ChatQuery> queries(32, paged({active(kA)}));
    EXPECT_EQ(parsed(chatCache(queries)).size(), 1u);
    queries.push_back(paged({active(kB)}));
    EXPECT_EQ(failure(chatCache(queries)), MonitorFailure::unsupported);
}

TEST(ClaudeChatIndex, TimestampsReadBothForms) {
    // Only the text is set, so the value keeps its default kind, which timestamp reads as text.
    auto text = [](std::string t) {
        ChatValue::Value v;
        v.text = std::move(t);
        return v;
    };
    // A null pointer is valid input and gives no time.
    EXPECT_EQ(ClaudeChatIndex::timestamp(nullptr), std::nullopt);
    auto a = text("2025-03-01T10:15:30.123Z"), b = text("2025-03-01T10:15:30Z");
    // The fraction of a second must survive. The tolerance is needed because the difference of two
    // floating-point times need not be exactly 0.123.
    EXPECT_NEAR(*ClaudeChatIndex::timestamp(&a) - *ClaudeChatIndex::timestamp(&b), 0.123, 1e-6);
    auto notText = text("2025-03-01T10:15:30Z");
    // The text is still a valid date, so the kind alone makes timestamp refuse the value.
    notText.kind = ChatValue::Value::Kind::truth;
    EXPECT_EQ(ClaudeChatIndex::timestamp(&notText), std::nullopt);
}

}  // namespace
}  // namespace korvane
