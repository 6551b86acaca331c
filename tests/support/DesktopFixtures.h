#pragma once
// Builders of the local data of OpenCode, MiniMax Code and Kimi inside a FixtureHome: the two
// SQLite databases with the agents' tables, OpenCode's model catalogue and Kimi's four JSON
// documents. Everything is written by code (SQL text, nlohmann documents), and each builder
// also says which stored values put a session into a given phase, so sample homes can show
// every phase. Test threads only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"
#include "core/Phase.h"
#include "support/FixtureHome.h"

namespace korvane::testing {

// A single-quoted SQL literal, quotes doubled; "NULL" for no value.
std::string sqlLiteral(const std::optional<std::string>& text);

// ---- OpenCode -------------------------------------------------------------------------

struct OpenCodeMessage {
    std::string id;
    int64_t created = 0;  // ms since 1970; the latest one decides the session's state
    std::string data;     // the stored JSON text (anything, for damaged rows)
};

struct OpenCodeSession {
    std::string id;
    std::string title;
    std::string directory;
    std::optional<std::string> parent;
    int64_t updated = 0;  // ms since 1970
    std::optional<int64_t> archived;
    std::vector<OpenCodeMessage> messages;
};

// The parts of an assistant message that the reader looks at.
struct OpenCodeReply {
    std::string provider = "anthropic";
    std::string model = "claude-sonnet-4";
    int64_t created = 0;
    std::optional<int64_t> completed;
    std::optional<std::string> finish;
    std::optional<std::string> error;  // error name
    std::optional<int64_t> tokens;     // tokens.total
};

// message.data of an assistant reply, and of a user prompt (model under "model").
std::string openCodeAssistant(const OpenCodeReply& reply);
std::string openCodeUser(const std::string& provider, const std::string& model, int64_t created);
// A reply that leaves its session in `phase`. No value for idle (write no messages) and for
// waiting, which OpenCode's database never shows (it comes through the hooks).
std::optional<OpenCodeReply> openCodeReplyFor(Phase phase);

// ".local/share/opencode/opencode.db" with OpenCode's session and message tables.
std::string writeOpenCodeDatabase(FixtureHome& home, const std::vector<OpenCodeSession>& sessions);
// ".cache/opencode/models.json": provider key → model key → context window.
using OpenCodeCatalog = std::map<std::string, std::map<std::string, int64_t>>;
std::string writeOpenCodeCatalog(FixtureHome& home, const OpenCodeCatalog& catalog);

// ---- MiniMax Code ---------------------------------------------------------------------

struct MiniMaxAgentState {
    std::optional<std::string> turn;
    std::optional<std::string> outcome;  // terminal_outcome
};

struct MiniMaxTokenUsage {
    int64_t ts = 0;
    std::string raw;  // the stored JSON text
};

struct MiniMaxQuestion {
    std::string status = "pending";
    std::optional<int64_t> answered;
    std::optional<int64_t> dismissed;
};

struct MiniMaxSession {
    std::string id;
    std::optional<std::string> status;
    std::string title;
    int64_t updated = 0;  // ms since 1970
    std::optional<std::string> parent;
    std::string workspace;
    std::string projectWorkspace;
    bool archived = false;
    std::string visibility = "visible";
    std::optional<std::string> extraData;  // extra_data_json as stored
    std::vector<MiniMaxAgentState> states;
    std::vector<MiniMaxTokenUsage> usage;
    std::vector<MiniMaxQuestion> questions;
};

// extra_data_json with the effective model and its context window.
std::string miniMaxExtraData(const std::string& model, std::optional<int64_t> contextWindow);
// The raw JSON of a token-usage record.
std::string miniMaxTokens(int64_t total);
// A status word that puts a session into `phase` (idle: a word the app uses between turns).
std::string miniMaxStatusFor(Phase phase);

// ".minimax/v2/sqlite/runtime-state.sqlite" with the app's runtime tables.
std::string writeMiniMaxDatabase(FixtureHome& home, const std::vector<MiniMaxSession>& sessions);

// ---- Kimi -----------------------------------------------------------------------------

// "kimi-agent" folder, relative to the home folder, and a document in it.
std::string kimiDocument(std::string_view name);

// "user:<n>:conversation:" + uuid, the form of the app's conversation keys.
std::string kimiKey(const std::string& uuid);

// One conversation across the four documents; a null member leaves it out of that document.
struct KimiConversation {
    std::string key;
    Json status;  // conversation-statuses
    Json usage;   // conversation-context-usage
    Json errors;  // conversation-errors
    Json model;   // conversation-models
};

// A context-usage entry; absent fields are left out.
Json kimiUsage(std::optional<std::string> updatedAt, std::optional<std::string> model,
               std::optional<int64_t> tokens, std::optional<int64_t> maxTokens);
// A status word that puts a conversation into `phase`.
std::string kimiStatusFor(Phase phase);

// Writes all four documents (each a JSON object, possibly empty).
void writeKimiDocuments(FixtureHome& home, const std::vector<KimiConversation>& conversations);
std::string writeKimiDocument(FixtureHome& home, std::string_view name, const Json& document);

}  // namespace korvane::testing
