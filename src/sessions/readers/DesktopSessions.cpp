/*
 * Reads the sessions of one SQLite database with a single statement and turns its rows into
 * events. Two forms of that statement exist, which differ only in how they find a session's latest
 * token usage; the database is first asked for the shape of its usage table, and the answer picks
 * the form. Rows then pass through one loop that drops unusable and repeated ones and derives
 * phase and context from the column texts. The loop keeps the query's order, so the newest update
 * stays first.
 */
#include "sessions/readers/DesktopSessions.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "core/Text.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"

namespace korvane::DesktopSessions {
namespace {

// The part both statements share. NULLIF turns an empty project folder into NULL, so COALESCE
// falls through to the workspace folder. Each json_extract sits behind json_valid because
// malformed JSON would otherwise fail the whole query instead of leaving one value NULL. This
// string and kOrder must stay above the statements built from them, since globals in one source
// file are initialised in order of definition.
const std::string kColumns =
    "SELECT s.session_id, s.status, s.title, s.updated_at_ms, s.parent_session_id,\n"
    "       COALESCE(NULLIF(s.project_workspace_dir,''),s.workspace_dir) AS folder,\n"
    "       a.turn_id, a.terminal_outcome,\n"
    "       CASE WHEN json_valid(s.extra_data_json) THEN "
    "json_extract(s.extra_data_json,'$.effectiveModel') END AS model,\n"
    "       CASE WHEN json_valid(s.extra_data_json) THEN "
    "json_extract(s.extra_data_json,'$.effectiveModelContextWindow') END AS capacity,\n"
    "       CASE WHEN json_valid(u.raw) THEN json_extract(u.raw,'$.totalTokens') END AS tokens,\n"
    "       EXISTS(SELECT 1 FROM questionnaire_requests q WHERE q.session_id=s.session_id\n"
    "          AND q.status IN ('pending','open') AND q.answered_at IS NULL AND q.dismissed_at "
    "IS NULL) AS question\n"
    "FROM local_runtime_sessions s\n"
    "LEFT JOIN local_runtime_session_agent_state a ON s.session_id=a.session_id\n";
const std::string kOrder =
    "WHERE s.archived=0 AND s.visibility='visible' ORDER BY s.updated_at_ms DESC";

// The subquery runs for each session and gives the id of its newest usage row. LEFT JOIN keeps a
// session that has no usage, with NULL tokens.
const std::string kQuery = kColumns +
                           "LEFT JOIN local_runtime_token_usage u ON u.id=(\n"
                           "    SELECT id FROM local_runtime_token_usage\n"
                           "    WHERE session_id=s.session_id ORDER BY ts DESC LIMIT 1\n"
                           ")\n" +
                           kOrder;

// The latest usage row of every session in one pass. Of rows with equal time stamps the
// first in table order wins, as in the subquery's scan of a table without an index.
const std::string kGroupedQuery =
    "WITH latest AS (\n"
    "    SELECT session_id, id FROM (\n"
    "        SELECT session_id, id, row_number() OVER (\n"
    "            PARTITION BY session_id ORDER BY ts DESC, rowid) AS n\n"
    "        FROM local_runtime_token_usage WHERE session_id IS NOT NULL)\n"
    "    WHERE n=1)\n" +
    kColumns +
    "LEFT JOIN latest l ON l.session_id=s.session_id\n"
    "LEFT JOIN local_runtime_token_usage u ON u.id=l.id\n" +
    kOrder;

// Whether the usage table has rowids and no index that leads with its session id or time
// stamp: there the subquery scans the whole table once per session, and the table's order
// decides ties, as it does in the grouped pass.
const std::string kShapeQuery =
    "SELECT EXISTS(SELECT 1 FROM pragma_index_list('local_runtime_token_usage') AS l,\n"
    "                     pragma_index_info(l.name) AS i\n"
    "              WHERE i.seqno=0 AND i.name IN ('session_id','ts')) AS indexed,\n"
    "       EXISTS(SELECT 1 FROM pragma_table_list\n"
    "              WHERE name='local_runtime_token_usage' AND wr=0) AS rowids";

// Matches the exact, lower-case text. An unknown status gives no value rather than a default,
// which lets phaseOf go on to the turn's outcome.
std::optional<Phase> phaseOfStatus(const std::string& status) {
    static const std::map<std::string, Phase> table = {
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
    auto it = table.find(status);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// The first source that answers wins: an open question, then a known status, then the terminal
// outcome. A row with status "running" and question "1" is therefore waiting, and one with an
// unknown status and the outcome "completed" is done.
Phase phaseOf(const ReadOnlyDatabase::Row& row) {
    if (ReadOnlyDatabase::columnOr(row, "question") == "1") return Phase::waiting;
    if (const std::string* status = ReadOnlyDatabase::column(row, "status"))
        if (auto phase = phaseOfStatus(*status)) return *phase;
    return ReadOnlyDatabase::columnOr(row, "terminal_outcome") == "completed" ? Phase::done
                                                                              : Phase::idle;
}

// Columns arrive as text. An absent or non-integer value stays empty instead of becoming zero, so
// the check receives it as unknown.
std::optional<ContextUsage> contextOf(const ReadOnlyDatabase::Row& row) {
    const std::string* tokenText = ReadOnlyDatabase::column(row, "tokens");
    std::optional<int64_t> tokens = tokenText ? decimalInteger(*tokenText) : std::nullopt;
    const std::string* capacityText = ReadOnlyDatabase::column(row, "capacity");
    std::optional<int64_t> capacity = capacityText ? decimalInteger(*capacityText) : std::nullopt;
    return checkedContextUsage(tokens, capacity);
}

}  // namespace

const std::string& miniMaxQuery() {
    return kQuery;
}

const std::string& miniMaxGroupedQuery() {
    return kGroupedQuery;
}

const std::string& miniMaxQueryFor(const ReadOnlyDatabase& database) {
    auto shape = database.query(kShapeQuery);
    if (!shape || shape->size() != 1) return kQuery;
    const auto& row = shape->front();
    // EXISTS yields 0 or 1, read here as text. A missing column matches neither comparison and so
    // also leads to the subquery form.
    bool unindexed = ReadOnlyDatabase::columnOr(row, "indexed") == "0" &&
                     ReadOnlyDatabase::columnOr(row, "rowids") == "1";
    return unindexed ? kGroupedQuery : kQuery;
}

Expected<std::vector<AgentEvent>, MonitorFailure> miniMax(const std::string& home) {
    std::string database = paths::join(home, paths::kMiniMaxDatabase);
    // Tested before the database is opened, so that an app that was never installed is told apart
    // from a path that cannot be reached. errno is read at once, before another call can change
    // it.
    if (::access(database.c_str(), F_OK) != 0)
        return fail(errno == ENOENT ? MonitorFailure::missing : MonitorFailure::unavailable);
    ReadOnlyDatabase db(database);
    auto rows = db.query(miniMaxQueryFor(db));
    if (!rows) return fail(rows.error());

    std::vector<AgentEvent> events;
    events.reserve(rows->size());
    // The agent-state join yields one row per agent of a session; the first one stands, so
    // every session is listed once under its key.
    std::set<std::string> seen;
    for (const auto& row : *rows) {
        const std::string* id = ReadOnlyDatabase::column(row, "session_id");
        const std::string* updated = ReadOnlyDatabase::column(row, "updated_at_ms");
        std::optional<double> millis = updated ? decimalNumber(*updated) : std::nullopt;
        // A row without an id or a numeric time cannot be keyed or dated, so it is left out and
        // the rest are still listed.
        if (!id || id->empty() || !millis) continue;
        if (!seen.insert(*id).second) continue;

        AgentEvent event;
        event.source = sources::kMiniMax;
        event.session = *id;
        // The column holds milliseconds and the date takes seconds: 1500 becomes 1.5.
        event.date = dateFromUnix(*millis / 1000.0);
        event.phase = phaseOf(row);
        event.turn = ReadOnlyDatabase::columnOr(row, "turn_id");
        event.project = ReadOnlyDatabase::columnOr(row, "folder");
        event.title = preview(ReadOnlyDatabase::columnOr(row, "title"));
        event.model = ReadOnlyDatabase::columnOr(row, "model");
        // An empty parent id counts as no parent, so a top-level session is not tied to a session
        // with an empty key.
        if (const std::string* parent = ReadOnlyDatabase::column(row, "parent_session_id");
            parent && !parent->empty())
            event.parent = *parent;
        event.context = contextOf(row);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace korvane::DesktopSessions
