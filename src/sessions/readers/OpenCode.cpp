/*
 * Turns OpenCode's unarchived sessions, each joined with its newest message, into records.
 * `sessions` first brings the model capacities up to date through `updateCatalog`, then runs one
 * query and converts its rows. The capacities persist between calls under "provider/model" keys,
 * and `m_catalogDate` tells whether they still match the file. A catalogue that cannot be read
 * costs only the context limits, while a failing database fails the whole call.
 */
#include "sessions/readers/OpenCode.h"

#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>

#include "core/JsonSimd.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"

namespace korvane {
namespace {

// OpenCode writes `message.data` itself, but one malformed row must not fail the whole
// source: every extraction is guarded, so such a row reads as a session without messages.
const std::string kQuery =
    "SELECT s.id, s.title, s.time_updated, s.directory, s.parent_id,\n"
    "       CASE WHEN json_valid(m.data) THEN json_extract(m.data,'$.role') END AS role,\n"
    "       CASE WHEN json_valid(m.data) THEN json_extract(m.data,'$.error.name') END AS error,\n"
    "       CASE WHEN json_valid(m.data) THEN json_extract(m.data,'$.time.completed') END AS "
    "completed,\n"
    "       CASE WHEN json_valid(m.data) THEN json_extract(m.data,'$.finish') END AS finish,\n"
    "       CASE WHEN json_valid(m.data) THEN "
    "coalesce(json_extract(m.data,'$.modelID'),json_extract(m.data,'$.model.modelID')) END AS "
    "model,\n"
    "       CASE WHEN json_valid(m.data) THEN "
    "coalesce(json_extract(m.data,'$.providerID'),json_extract(m.data,'$.model.providerID')) "
    "END AS provider,\n"
    "       CASE WHEN json_valid(m.data) THEN json_extract(m.data,'$.tokens.total') END AS tokens\n"
    "FROM session s LEFT JOIN message m ON m.id = (\n"
    "    SELECT id FROM message WHERE session_id = s.id ORDER BY time_created DESC LIMIT 1\n"
    ")\n"
    "WHERE s.time_archived IS NULL\n"
    "ORDER BY s.time_updated DESC";

// Null, text that is no decimal integer, a negative number and one above `kMaxTokens` all give no
// count.
std::optional<int64_t> tokenCount(const std::string* text) {
    if (!text) return std::nullopt;
    std::optional<int64_t> value = decimalInteger(*text);
    if (!value || *value < 0 || *value > kMaxTokens) return std::nullopt;
    return value;
}

// The order of the tests matters: an error outranks a completion time the same message may carry.
// An error name containing "Abort", such as "MessageAbortedError", means interrupted, any other
// failed.
Phase phaseOf(const ReadOnlyDatabase::Row& row) {
    if (const std::string* error = ReadOnlyDatabase::column(row, "error"))
        return error->find("Abort") != std::string::npos ? Phase::interrupted : Phase::failed;
    // No role means that the session has no message or that its data is not valid JSON.
    if (!ReadOnlyDatabase::column(row, "role")) return Phase::idle;
    // A message that finished with tool calls is complete, but the turn goes on with their
    // results, so the session still runs.
    if (ReadOnlyDatabase::column(row, "completed"))
        return ReadOnlyDatabase::columnOr(row, "finish") == "tool-calls" ? Phase::running
                                                                         : Phase::done;
    return Phase::running;
}

std::optional<Date> modificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return dateFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// The bytes of the catalogue, or nothing when it is no regular file or is over the limit.
// Opened without blocking, so a FIFO in its place is refused at once.
std::optional<std::string> catalogBytes(const std::string& path) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::follow, &st);
    if (!fd || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > OpenCode::kCatalogLimit)
        return std::nullopt;
    // Asks for one byte over the limit, so a file that grew after its size was taken is recognised
    // and refused instead of being cut off.
    auto bytes = readAt(fd.get(), 0, OpenCode::kCatalogLimit + 1);
    if (!bytes || bytes->size() > OpenCode::kCatalogLimit) return std::nullopt;
    return bytes;
}

}  // namespace

const std::string& OpenCode::query() {
    return kQuery;
}

// With the date gone, the next `updateCatalog` reads the catalogue again even if the file has not
// changed.
void OpenCode::reset() {
    m_catalogDate.reset();
    m_capacities.clear();
}

void OpenCode::updateCatalog(const std::string& path) {
    std::optional<Date> date = modificationDate(path);
    // Also returns when both dates are absent; the capacities are empty then, because date and
    // capacities are cleared together.
    if (date == m_catalogDate) return;
    m_capacities.clear();
    // Without a date the next call compares against none, so a catalogue that comes back
    // with its old modification date (moved away and back) is read again.
    m_catalogDate.reset();

    auto bytes = catalogBytes(path);
    if (!bytes) return;
    // simdjson refuses input that is not valid UTF-8, so one bad byte would otherwise cost the
    // whole catalogue.
    if (!isValidUtf8(*bytes)) *bytes = repairUtf8(*bytes);
    simdjson::dom::parser parser;
    if (parser.allocate(bytes->size(), kMaxJsonDepth) != simdjson::SUCCESS) return;
    simdjson::dom::element root;
    simdjson::error_code error = parser.parse(*bytes).get(root);
    if (error == simdjson::NUMBER_ERROR) {
        // An integer outside the 64-bit range somewhere must not cost every capacity.
        auto rewritten = rewrittenByFullParser(*bytes);
        if (!rewritten) return;
        *bytes = std::move(*rewritten);
        // The rewritten text can be longer than the one the parser was sized for.
        if (parser.allocate(bytes->size(), kMaxJsonDepth) != simdjson::SUCCESS) return;
        error = parser.parse(*bytes).get(root);
    }
    if (error != simdjson::SUCCESS) return;
    auto providers = jsonObject(root);
    if (!providers) return;

    for (auto provider : *providers) {
        simdjson::dom::object models;
        // A provider without models, or below a model without a usable context size, is passed
        // over alone; the others are kept.
        if (provider.value["models"].get(models) != simdjson::SUCCESS) continue;
        for (auto model : models) {
            simdjson::dom::object limit;
            simdjson::dom::element context;
            if (model.value["limit"].get(limit) != simdjson::SUCCESS ||
                limit["context"].get(context) != simdjson::SUCCESS)
                continue;
            auto size = jsonInteger(context);
            if (!size) continue;
            // Must have the form `sessions` looks up: provider "a" with model "b" gives "a/b".
            std::string key(provider.key);
            key += '/';
            key += model.key;
            m_capacities[std::move(key)] = *size;
        }
    }
    // Reached only after a complete parse. The early returns above leave the date empty, so a
    // catalogue that exists but could not be used is tried again on the next call.
    m_catalogDate = date;
}

Expected<std::vector<AgentEvent>, MonitorFailure> OpenCode::sessions(const std::string& home) {
    std::string database = paths::join(home, paths::kOpenCodeDatabase);
    if (::access(database.c_str(), F_OK) != 0)
        return fail(errno == ENOENT ? MonitorFailure::missing : MonitorFailure::unavailable);
    // Has to come before the rows are converted, since each looks up its capacity.
    updateCatalog(paths::join(home, paths::kOpenCodeModels));

    auto rows = ReadOnlyDatabase(database).query(kQuery);
    if (!rows) return fail(rows.error());

    std::vector<AgentEvent> events;
    events.reserve(rows->size());
    for (const auto& row : *rows) {
        const std::string* id = ReadOnlyDatabase::column(row, "id");
        const std::string* updated = ReadOnlyDatabase::column(row, "time_updated");
        auto millis = updated ? decimalNumber(*updated) : std::nullopt;
        // A row without an id or a numeric time is skipped and does not fail the others.
        if (!id || !millis) continue;

        AgentEvent event;
        event.source = sources::kOpenCode;
        event.session = *id;
        // The column holds milliseconds: 1700000000500 becomes 1700000000.5 seconds.
        event.date = dateFromUnix(*millis / 1000.0);
        event.phase = phaseOf(row);
        event.project = ReadOnlyDatabase::columnOr(row, "directory");
        event.title = preview(ReadOnlyDatabase::columnOr(row, "title"));
        event.model = ReadOnlyDatabase::columnOr(row, "model");
        if (const std::string* parent = ReadOnlyDatabase::column(row, "parent_id"))
            event.parent = *parent;
        event.provider = ReadOnlyDatabase::columnOr(row, "provider");

        std::optional<int64_t> tokens = tokenCount(ReadOnlyDatabase::column(row, "tokens"));
        auto listed = m_capacities.find(event.provider + "/" + event.model);
        // For a model the catalogue does not list, the token count is still shown, without a
        // window size.
        if (listed == m_capacities.end()) {
            if (tokens) event.context = ContextUsage{*tokens, std::nullopt};
        } else {
            event.context = checkedContextUsage(tokens, listed->second);
        }
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace korvane
