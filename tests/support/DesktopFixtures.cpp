/*
 * Turns plain descriptions of sessions into the on-disk state of three desktop apps. OpenCode and
 * MiniMax Code sessions become SQL scripts run through FixtureHome::sqlite, while the OpenCode
 * model catalog and the Kimi conversations become JSON documents. Small builders make the JSON
 * that goes into columns or documents, and the functions taking a Phase map one shared set of
 * states to each app's own terms. A test typically builds these values first, then passes them to
 * the write function for that app.
 */
#include "support/DesktopFixtures.h"

#include "platform/Paths.h"

namespace korvane::testing {
namespace {

std::string integerOrNull(const std::optional<int64_t>& value) {
    return value ? std::to_string(*value) : "NULL";
}

}  // namespace

// Gives a quoted SQL string with inner quotes doubled, so it's becomes 'it''s'. An unset value
// becomes NULL, while an empty string stays an empty string.
std::string sqlLiteral(const std::optional<std::string>& text) {
    if (!text) return "NULL";
    std::string out = "'";
    for (char c : *text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// ---- OpenCode -------------------------------------------------------------------------

std::string openCodeAssistant(const OpenCodeReply& reply) {
    // Builds the JSON for the data column of a message. Optional parts are added below only when
    // set, so an unset one leaves its key out instead of storing null.
    Json data = {{"role", "assistant"},
                 {"modelID", reply.model},
                 {"providerID", reply.provider},
                 {"mode", "build"},
                 {"path", {{"cwd", "/"}, {"root", "/"}}},
                 {"cost", 0},
                 {"time", {{"created", reply.created}}}};
    if (reply.completed) data["time"]["completed"] = *reply.completed;
    if (reply.finish) data["finish"] = *reply.finish;
    if (reply.error) data["error"] = {{"name", *reply.error}, {"data", {{"message", "stopped"}}}};
    if (reply.tokens) {
        // The output side takes the remainder, so both halves add up to the total for odd numbers
        // too: 7 gives 3 and 4.
        data["tokens"] = {{"input", *reply.tokens / 2},
                          {"output", *reply.tokens - *reply.tokens / 2},
                          {"reasoning", 0},
                          {"cache", {{"read", 0}, {"write", 0}}},
                          {"total", *reply.tokens}};
    }
    return writeJson(data);
}

std::string openCodeUser(const std::string& provider, const std::string& model, int64_t created) {
    return writeJson({{"role", "user"},
                      {"time", {{"created", created}}},
                      {"agent", "build"},
                      {"model", {{"providerID", provider}, {"modelID", model}}}});
}

// Expresses a phase through the fields of the latest reply, since this format has no status
// column. Idle and waiting give no reply at all, so the caller must handle an empty result.
std::optional<OpenCodeReply> openCodeReplyFor(Phase phase) {
    OpenCodeReply reply;
    reply.created = 1700000000000;
    reply.tokens = 42000;
    switch (phase) {
        case Phase::idle:
        case Phase::waiting:
            return std::nullopt;
        case Phase::running:
            // A running reply is one with no completion time, finish reason or error added.
            break;
        case Phase::done:
            reply.completed = reply.created + 1000;
            reply.finish = "stop";
            break;
        case Phase::failed:
            reply.completed = reply.created + 1000;
            reply.error = "APIError";
            break;
        case Phase::interrupted:
            // An interrupted reply carries an error but no completion time, unlike a failed one,
            // which gets both.
            reply.error = "MessageAbortedError";
            break;
    }
    return reply;
}

// Builds one script for all sessions and their messages. Message ids are a primary key of the
// whole table, so they must be unique across sessions and not just within one.
std::string writeOpenCodeDatabase(FixtureHome& home, const std::vector<OpenCodeSession>& sessions) {
    std::string sql =
        "CREATE TABLE IF NOT EXISTS session (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, "
        "parent_id TEXT, slug TEXT NOT NULL, directory TEXT NOT NULL, title TEXT NOT NULL, "
        "version TEXT NOT NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, "
        "time_archived INTEGER);\n"
        "CREATE TABLE IF NOT EXISTS message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
        "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);\n"
        "CREATE INDEX IF NOT EXISTS message_session_idx ON message(session_id);\n";
    for (const auto& s : sessions) {
        // The values follow the column order of the table above, so a change to either must be
        // made in both. The one updated time fills both the created and updated columns.
        sql += "INSERT INTO session VALUES (" + sqlLiteral(s.id) + ", 'global', " +
               sqlLiteral(s.parent) + ", " + sqlLiteral(s.id + "-slug") + ", " +
               sqlLiteral(s.directory) + ", " + sqlLiteral(s.title) + ", '1.0.0', " +
               std::to_string(s.updated) + ", " + std::to_string(s.updated) + ", " +
               integerOrNull(s.archived) + ");\n";
        for (const auto& m : s.messages) {
            sql += "INSERT INTO message VALUES (" + sqlLiteral(m.id) + ", " + sqlLiteral(s.id) +
                   ", " + std::to_string(m.created) + ", " + std::to_string(m.created) + ", " +
                   sqlLiteral(m.data) + ");\n";
        }
    }
    // One transaction wraps the tables and rows, so the script is committed as a whole.
    return home.sqlite(paths::kOpenCodeDatabase, "BEGIN;\n" + sql + "COMMIT;\n");
}

std::string writeOpenCodeCatalog(FixtureHome& home, const OpenCodeCatalog& catalog) {
    // Starting from an explicit object makes an empty catalog an empty JSON object instead of
    // null. The same holds for a provider without models.
    Json document = Json::object();
    for (const auto& [provider, models] : catalog) {
        Json entries = Json::object();
        for (const auto& [model, context] : models) {
            entries[model] = {{"id", model},
                              {"name", model},
                              {"tool_call", true},
                              {"limit", {{"context", context}, {"output", 32000}}}};
        }
        document[provider] = {{"id", provider}, {"name", provider}, {"models", entries}};
    }
    return home.write(paths::kOpenCodeModels, writeJson(document));
}

// ---- MiniMax Code ---------------------------------------------------------------------

std::string miniMaxExtraData(const std::string& model, std::optional<int64_t> contextWindow) {
    // The context window key appears only when a value is given, which lets a test cover sessions
    // that don't report one.
    Json data = {{"effectiveModel", model}, {"permissionMode", "default"}};
    if (contextWindow) data["effectiveModelContextWindow"] = *contextWindow;
    return writeJson(data);
}

std::string miniMaxTokens(int64_t total) {
    // Halves the total as openCodeAssistant does, with any odd token counted as output.
    return writeJson(
        {{"inputTokens", total / 2}, {"outputTokens", total - total / 2}, {"totalTokens", total}});
}

// Maps each phase to the text of the status column. The switch has no default, so the return after
// it serves only values outside the listed cases.
std::string miniMaxStatusFor(Phase phase) {
    switch (phase) {
        case Phase::running:
            return "running";
        case Phase::waiting:
            return "pending_approval";
        case Phase::done:
            return "completed";
        case Phase::failed:
            return "failed";
        case Phase::interrupted:
            return "cancelled";
        case Phase::idle:
            return "idle";
    }
    return "idle";
}

// Writes each session with its agent states, token usage and questions, all tied to it by session
// id. The tables declare no foreign keys, so nothing in the schema checks that link.
std::string writeMiniMaxDatabase(FixtureHome& home, const std::vector<MiniMaxSession>& sessions) {
    std::string sql =
        "CREATE TABLE IF NOT EXISTS local_runtime_sessions (session_id TEXT PRIMARY KEY, "
        "status TEXT, title TEXT, created_at_ms INTEGER, updated_at_ms INTEGER, "
        "parent_session_id TEXT, workspace_dir TEXT, project_workspace_dir TEXT, "
        "archived INTEGER NOT NULL DEFAULT 0, visibility TEXT NOT NULL DEFAULT 'visible', "
        "extra_data_json TEXT);\n"
        "CREATE TABLE IF NOT EXISTS local_runtime_session_agent_state (session_id TEXT, "
        "agent_id TEXT, turn_id TEXT, terminal_outcome TEXT, updated_at_ms INTEGER);\n"
        "CREATE TABLE IF NOT EXISTS local_runtime_token_usage (id INTEGER PRIMARY KEY, "
        "session_id TEXT, ts INTEGER, raw TEXT);\n"
        "CREATE TABLE IF NOT EXISTS questionnaire_requests (id INTEGER PRIMARY KEY, "
        "session_id TEXT, status TEXT, created_at INTEGER, answered_at INTEGER, "
        "dismissed_at INTEGER);\n";
    for (const auto& s : sessions) {
        // These values are positional and must keep to the eleven columns declared above.
        sql += "INSERT INTO local_runtime_sessions VALUES (" + sqlLiteral(s.id) + ", " +
               sqlLiteral(s.status) + ", " + sqlLiteral(s.title) + ", " +
               std::to_string(s.updated) + ", " + std::to_string(s.updated) + ", " +
               sqlLiteral(s.parent) + ", " + sqlLiteral(s.workspace) + ", " +
               sqlLiteral(s.projectWorkspace) + ", " + (s.archived ? "1" : "0") + ", " +
               sqlLiteral(s.visibility) + ", " + sqlLiteral(s.extraData) + ");\n";
        // Agent numbers restart at 0 for each session. Its state rows all share the session's
        // updated time, so that time can't tell which came first.
        int agent = 0;
        for (const auto& a : s.states) {
            sql += "INSERT INTO local_runtime_session_agent_state VALUES (" + sqlLiteral(s.id) +
                   ", " + sqlLiteral("agent-" + std::to_string(agent++)) + ", " +
                   sqlLiteral(a.turn) + ", " + sqlLiteral(a.outcome) + ", " +
                   std::to_string(s.updated) + ");\n";
        }
        for (const auto& u : s.usage) {
            // The columns are named here because id is left out, and SQLite then assigns it. The
            // questionnaire rows below rely on the same rule.
            sql += "INSERT INTO local_runtime_token_usage (session_id, ts, raw) VALUES (" +
                   sqlLiteral(s.id) + ", " + std::to_string(u.ts) + ", " + sqlLiteral(u.raw) +
                   ");\n";
        }
        for (const auto& q : s.questions) {
            sql +=
                "INSERT INTO questionnaire_requests (session_id, status, created_at, "
                "answered_at, dismissed_at) VALUES (" +
                sqlLiteral(s.id) + ", " + sqlLiteral(q.status) + ", " + std::to_string(s.updated) +
                ", " + integerOrNull(q.answered) + ", " + integerOrNull(q.dismissed) + ");\n";
        }
    }
    return home.sqlite(paths::kMiniMaxDatabase, "BEGIN;\n" + sql + "COMMIT;\n");
}

// ---- Kimi -----------------------------------------------------------------------------

std::string kimiDocument(std::string_view name) {
    return paths::join(paths::homeRelative(paths::kKimiAgent), std::string(name) + ".json");
}

// Builds the key that ties a conversation's entries together across the Kimi documents. The user
// number is fixed, so all keys made here belong to one user.
std::string kimiKey(const std::string& uuid) {
    return "user:1042:conversation:" + uuid;
}

Json kimiUsage(std::optional<std::string> updatedAt, std::optional<std::string> model,
               std::optional<int64_t> tokens, std::optional<int64_t> maxTokens) {
    // With no arguments set, the result is an empty object and not null. writeKimiDocuments
    // therefore still writes an entry for it, which differs from a conversation with no usage.
    Json usage = Json::object();
    if (updatedAt) usage["updatedAt"] = *updatedAt;
    if (model) usage["model"] = *model;
    if (tokens) usage["contextTokens"] = *tokens;
    if (maxTokens) usage["maxContextTokens"] = *maxTokens;
    return usage;
}

// Gives the status words Kimi uses, which differ from those of MiniMax Code: running is generating
// here, and waiting is approval_required.
std::string kimiStatusFor(Phase phase) {
    switch (phase) {
        case Phase::running:
            return "generating";
        case Phase::waiting:
            return "approval_required";
        case Phase::done:
            return "completed";
        case Phase::failed:
            return "error";
        case Phase::interrupted:
            return "cancelled";
        case Phase::idle:
            return "idle";
    }
    return "idle";
}

// Splits each conversation over four documents, joined again by its key. All four are written even
// when empty.
void writeKimiDocuments(FixtureHome& home, const std::vector<KimiConversation>& conversations) {
    Json statuses = Json::object(), usage = Json::object(), errors = Json::object(),
         models = Json::object();
    for (const auto& c : conversations) {
        // A null part adds no entry. If two conversations share a key, the later one replaces only
        // the parts it sets.
        if (!c.status.is_null()) statuses[c.key] = c.status;
        if (!c.usage.is_null()) usage[c.key] = c.usage;
        if (!c.errors.is_null()) errors[c.key] = c.errors;
        if (!c.model.is_null()) models[c.key] = c.model;
    }
    writeKimiDocument(home, "conversation-statuses", statuses);
    writeKimiDocument(home, "conversation-context-usage", usage);
    writeKimiDocument(home, "conversation-errors", errors);
    writeKimiDocument(home, "conversation-models", models);
}

// Writes a single document by name, replacing the need for a full conversation list when a test
// wants one with unusual content.
std::string writeKimiDocument(FixtureHome& home, std::string_view name, const Json& document) {
    return home.write(kimiDocument(name), writeJson(document));
}

}  // namespace korvane::testing
