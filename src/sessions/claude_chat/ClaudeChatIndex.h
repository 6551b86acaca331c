#pragma once
// Recognises the Claude web app's cached client state (a V8-serialized object with a list of
// queries) and turns the conversations of its chat list queries into "Claude Chat" session
// records. It never deserializes the whole cache: byte patterns locate the chat list queries
// and `ChatValue` reads only their data. Stateless and pure; any thread.

#include <optional>
#include <string_view>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Date.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "sessions/claude_chat/ChatValue.h"

namespace korvane::ClaudeChatIndex {

// The V8 bytes of a one-byte string key, followed where noted by the tag of what follows.
inline constexpr std::string_view kClientState =
    "\x22\x0B"
    "clientState\x6F";  // then an object
inline constexpr std::string_view kQueries =
    "\x22\x07"
    "queries\x41";  // a dense array
inline constexpr std::string_view kQueryKey =
    "\x22\x08"
    "queryKey";
inline constexpr std::string_view kList =
    "\x22\x16"
    "chat_conversation_list";
inline constexpr std::string_view kState =
    "\x22\x05"
    "state\x6F\x22\x04"
    "data";

// How far recognition looks, and how many chat list queries one cache may hold.
inline constexpr size_t kRecognitionBytes = 256;
inline constexpr int kMaxQueries = 32;
inline constexpr std::string_view kUntitled = "Чат Claude";

// Whether the bytes look like the client-state cache (judged by their first 256 bytes).
bool isIndex(std::string_view bytes);

// The active conversations of every chat list query, sorted by session id; `unsupported`
// when the cache or a chat list in it cannot be read.
Expected<std::vector<AgentEvent>, MonitorFailure> parse(std::string_view bytes);

// The time of an ISO 8601 text value (with fractional seconds, then without).
std::optional<Date> timestamp(const ChatValue::Value* value);

}  // namespace korvane::ClaudeChatIndex
