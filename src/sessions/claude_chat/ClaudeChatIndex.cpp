/*
 * Scans the cache for query keys; for those of a chat list it goes back to the query's state, cuts
 * out the bytes between and has `ChatValue` read them. `parse` gathers the conversations of all
 * such queries in one `Conversations`, which settles duplicates, and builds the result only when
 * the scan is over. A chat list that cannot be read fails the whole parse, so a caller does not
 * take part of the list for all of it.
 */
#include "sessions/claude_chat/ClaudeChatIndex.h"

#include <map>
#include <set>
#include <string>

#include "core/Text.h"
#include "platform/Paths.h"
#include "sessions/claude_chat/ClaudeChatBlob.h"

namespace korvane::ClaudeChatIndex {
namespace {

using Value = ChatValue::Value;

// The list name takes 2 + 22 = 24 bytes and starts at offset 4 at the latest, so a match ends
// within 28 bytes.
constexpr size_t kHead = 32;

Unexpected<MonitorFailure> corrupt() {
    return fail(MonitorFailure::unsupported);
}

const std::string* textOf(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    return v && v->isText() ? &v->text : nullptr;
}

// A missing or non-boolean flag is not false, so `add` excludes a conversation unless both flags
// are present and false.
bool isFalse(const Value& object, std::string_view key) {
    const Value* v = object.find(key);
    return v && v->isTruth() && !v->truth;
}

// Whether the query key that ends at `h` is a list whose first element is the chat list
// name: a dense array (tag, length) or a sparse one (tag, length, index 0).
bool isChatListKey(std::string_view bytes, size_t h) {
    const std::string_view head = bytes.substr(h, kHead);
    const size_t list = head.find(kList);
    if (list == std::string_view::npos || head.empty()) return false;
    const uint8_t tag = static_cast<uint8_t>(head[0]);
    return (tag == 0x41 && list == 2) || (tag == 0x61 && list == 4);
}

// Collects across queries, since the same conversation can occur in several. A uuid seen once as
// archived or temporary stays in `excluded` whatever its other copies say; `parse` applies that at
// the end, so the order of the queries does not matter for it.
struct Conversations {
    std::set<std::string> excluded;
    std::map<std::string, AgentEvent> events;

    void add(const Value& conversation) {
        if (conversation.members.empty()) return;
        const std::string* uuid = textOf(conversation, "uuid");
        if (!uuid || !isUuid(*uuid)) return;
        if (!isFalse(conversation, "is_archived") || !isFalse(conversation, "is_temporary")) {
            excluded.insert(*uuid);
            return;
        }
        const std::optional<Date> date = timestamp(conversation.find("updated_at"));
        if (!date) return;
        auto existing = events.find(*uuid);
        // Of two copies the later `updated_at` wins; at equal times the first one read stays.
        if (existing != events.end() && existing->second.date >= *date) return;
        events[*uuid] = event(conversation, *uuid, *date);
    }

    static AgentEvent event(const Value& conversation, const std::string& uuid, Date date) {
        AgentEvent e;
        e.source = sources::kClaudeChat;
        e.session = uuid;
        e.date = date;
        const std::string* live = textOf(conversation, "live_status");
        if (live && *live == "running")
            e.phase = Phase::running;
        else if (timestamp(conversation.find("last_settled_at")))
            e.phase = Phase::done;
        else
            e.phase = Phase::idle;
        if (const Value* project = conversation.find("project"); project && project->isObject())
            if (const std::string* name = textOf(*project, "name")) e.project = preview(*name);
        if (const std::string* name = textOf(conversation, "name")) e.title = preview(*name);
        if (e.title.empty()) e.title = kUntitled;
        if (const std::string* model = textOf(conversation, "model")) e.model = preview(*model);
        e.destination = "claude://" + std::string(paths::kClaudeWebDomain) + "/chat/" + uuid;
        return e;
    }
};

// Reads the data of one chat list query into `out`.
Expected<void, MonitorFailure> readQuery(std::string_view data, Conversations& out) {
    // The slice runs up to the query key, but only its first value is read; what follows the data
    // is left alone.
    ChatValue reader{data};
    auto value = reader.value(0, true);
    if (!value) return fail(value.error());
    if (!*value || !(*value)->isObject()) return corrupt();
    const Value& object = **value;
    // A page without a `data` list is a failure; an empty list is not.
    auto readPage = [&](const Value& page) {
        const Value* list = page.find("data");
        if (page.members.empty() || !list || !list->isList()) return false;
        for (const Value& conversation : list->elements)
            out.add(conversation);
        return true;
    };
    // An infinite query keeps its pages under "pages"; a plain one is a single page.
    if (const Value* pages = object.find("pages"); pages && pages->isList()) {
        for (const Value& page : pages->elements)
            if (!readPage(page)) return corrupt();
    } else if (!readPage(object)) {
        return corrupt();
    }
    return {};
}

}  // namespace

bool isIndex(std::string_view bytes) {
    if (bytes.empty() || static_cast<uint8_t>(bytes[0]) != 0xFF) return false;
    const std::string_view head = bytes.substr(0, kRecognitionBytes);
    return head.find(kClientState) != std::string_view::npos &&
           head.find(kQueries) != std::string_view::npos;
}

Expected<std::vector<AgentEvent>, MonitorFailure> parse(std::string_view bytes) {
    if (bytes.size() > ClaudeChatBlob::kMaxBytes || !isIndex(bytes)) return corrupt();
    size_t searchStart = 0;
    int read = 0;
    Conversations conversations;
    for (;;) {
        const size_t k = bytes.find(kQueryKey, searchStart);
        if (k == std::string_view::npos) break;
        const size_t h = k + kQueryKey.size();
        if (!isChatListKey(bytes, h)) {
            searchStart = h;
            continue;
        }
        if (read == kMaxQueries) return corrupt();
        // The query's state (and its data) comes before its key.
        const std::string_view before = bytes.substr(searchStart, k - searchStart);
        // The last state before the key is taken as this query's own. The search starts after the
        // previous query key, so a query without data cannot pick up the data of the one before
        // it.
        const size_t state = before.rfind(kState);
        if (state == std::string_view::npos) return corrupt();
        const size_t dataStart = searchStart + state + kState.size();
        auto done = readQuery(bytes.substr(dataStart, k - dataStart), conversations);
        if (!done) return fail(done.error());
        ++read;
        searchStart = h;
    }
    // The list name without one matching query key means that the layout is not the expected one;
    // failing keeps that apart from a cache without a chat list.
    if (read == 0 && bytes.find(kList) != std::string_view::npos) return corrupt();
    std::vector<AgentEvent> out;
    out.reserve(conversations.events.size());
    for (auto& [uuid, event] : conversations.events)
        if (!conversations.excluded.count(uuid)) out.push_back(std::move(event));
    return out;
}

std::optional<Date> timestamp(const ChatValue::Value* value) {
    if (!value || !value->isText()) return std::nullopt;
    return parseIso8601(value->text);
}

}  // namespace korvane::ClaudeChatIndex
