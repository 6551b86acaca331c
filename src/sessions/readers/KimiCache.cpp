/*
 * Turns the four state documents of the folder into one record per conversation. A read compares
 * file stamps, parses again only the documents that changed, and rebuilds the whole list when
 * anything differs. The rebuild joins the documents by conversation key: statuses give the phase,
 * usage gives date, model and context, errors settle one ambiguous status, and models fill in a
 * model that usage lacks. The stamps, documents and records kept between reads are replaced
 * together, after every document has been read, so they stay in step with each other.
 */
#include "sessions/readers/KimiCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane::DesktopSessions {
namespace {

constexpr std::string_view kStatuses = paths::kKimiStatuses;
constexpr std::string_view kUsage = paths::kKimiContextUsage;
constexpr std::string_view kErrors = paths::kKimiErrors;
constexpr std::string_view kModels = paths::kKimiModels;
constexpr std::string_view kConversation = ":conversation:";

// The top-level object of a document inside `folder`, read through a handle that must still
// be the file the stamp was taken of: a document swapped for a link or another file between
// the stamp and the open is refused, and the next read tries again.
std::optional<Json> readDocument(const std::string& folder, const std::string& path,
                                 const FileStamp& stamp) {
    // The folder is resolved afresh for each document, so a link that now points elsewhere is
    // followed to its present target.
    auto root = resolvePath(folder);
    if (!root) return std::nullopt;
    struct stat st {};
    Fd fd = openInside(path, *root, &st);
    if (!fd || static_cast<uint64_t>(st.st_ino) != stamp.inode || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > KimiCache::kDocumentLimit)
        return std::nullopt;
    // One byte beyond the limit is requested, so a document that grew after its size was checked
    // shows up as too long instead of being parsed cut off.
    auto bytes = readAt(fd.get(), 0, KimiCache::kDocumentLimit + 1);
    if (!bytes || bytes->size() > KimiCache::kDocumentLimit) return std::nullopt;
    auto document = parseJson(*bytes);
    if (!document || !document->is_object()) return std::nullopt;
    return document;
}

// Words match exactly, case included, and an unknown word gives nothing, which the caller turns
// into idle. "blocked" is kept out of the table because its meaning depends on the conversation's
// errors: failed with at least one, waiting with none.
std::optional<Phase> phaseOfStatus(const std::string& status, bool hasErrors) {
    static const std::map<std::string, Phase> table = {
        {"running", Phase::running},
        {"thinking", Phase::running},
        {"busy", Phase::running},
        {"working", Phase::running},
        {"generating", Phase::running},
        {"streaming", Phase::running},
        {"processing", Phase::running},
        {"waiting", Phase::waiting},
        {"approval_required", Phase::waiting},
        {"waiting_for_input", Phase::waiting},
        {"done", Phase::done},
        {"completed", Phase::done},
        {"finished", Phase::done},
        {"success", Phase::done},
        {"failed", Phase::failed},
        {"error", Phase::failed},
        {"aborted", Phase::interrupted},
        {"cancelled", Phase::interrupted},
        {"stopped", Phase::interrupted},
    };
    if (status == "blocked") return hasErrors ? Phase::failed : Phase::waiting;
    auto it = table.find(status);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<ContextUsage> contextOf(const Json& usage) {
    return checkedContextUsage(jsonInteger(usage, "contextTokens"),
                               jsonInteger(usage, "maxContextTokens"));
}

}  // namespace

void KimiCache::reset() {
    m_stamps.clear();
    m_documents.clear();
    m_sessions.clear();
}

Expected<std::vector<AgentEvent>, MonitorFailure> KimiCache::read(const std::string& home) {
    std::string folder = paths::at(home, paths::kKimiAgent);
    // Work on copies: the cache changes only when every changed document could be read.
    auto stamps = m_stamps;
    auto documents = m_documents;
    for (std::string_view listed : kNames) {
        const std::string name(listed);
        std::string path = paths::join(folder, name + ".json");
        std::optional<FileStamp> stamp = FileStamp::of(path);
        auto cached = stamps.find(name);
        std::optional<FileStamp> old =
            cached == stamps.end() ? std::nullopt : std::optional<FileStamp>(cached->second);
        // Two empty values are equal as well, so a document that was missing before and still is
        // costs nothing.
        if (stamp == old) continue;
        // A vanished document is dropped from both copies. That makes the stamps differ below, so
        // the records are rebuilt without what it had contributed.
        if (!stamp) {
            stamps.erase(name);
            documents.erase(name);
            continue;
        }
        auto document = readDocument(folder, path, *stamp);
        if (!document) return fail(MonitorFailure::unavailable);
        stamps[name] = *stamp;
        documents[name] = std::move(*document);
    }
    // With no stamp changed the earlier records still hold. A first read that finds no document
    // also ends here, with the empty list.
    if (stamps == m_stamps) return m_sessions;

    auto statuses = stamps.find(std::string(kStatuses));
    std::optional<Date> modified =
        statuses == stamps.end() ? std::nullopt : std::optional<Date>(statuses->second.date);
    // One changed document rebuilds every record, the other documents coming from the copies. This
    // must come before the moves below, which empty the locals it reads.
    m_sessions = kimi(documents, modified);
    m_stamps = std::move(stamps);
    m_documents = std::move(documents);
    return m_sessions;
}

std::vector<AgentEvent> kimi(const std::map<std::string, Json>& documents,
                             std::optional<Date> modified) {
    static const Json empty = Json::object();
    auto document = [&](std::string_view name) -> const Json& {
        auto it = documents.find(std::string(name));
        return it != documents.end() && it->second.is_object() ? it->second : empty;
    };
    const Json& statuses = document(kStatuses);
    const Json& usages = document(kUsage);
    const Json& errors = document(kErrors);
    const Json& models = document(kModels);

    // Sorted, so equal documents give equal lists.
    std::set<std::string> keys;
    // Statuses and usage alone decide which conversations exist. A key found only among the errors
    // or models yields no record.
    for (const auto& [key, value] : statuses.items())
        keys.insert(key);
    for (const auto& [key, value] : usages.items())
        keys.insert(key);

    std::vector<AgentEvent> events;
    for (const std::string& key : keys) {
        // The last marker counts, so the id is whatever follows it: in "a:conversation:ID" the
        // marker starts at 1 and is 14 long, so the id starts at 15. A key without a marker must
        // itself be a UUID, and other keys are skipped.
        size_t marker = key.rfind(kConversation);
        std::string id =
            marker == std::string::npos ? key : key.substr(marker + kConversation.size());
        if (!isUuid(id)) continue;

        const Json* usage = jsonMember(usages, key);
        if (usage && !usage->is_object()) usage = nullptr;
        std::optional<Date> updated;
        if (usage)
            if (auto text = jsonString(*usage, "updatedAt")) updated = parseIso8601(*text);

        Phase phase = Phase::idle;
        if (auto status = jsonString(statuses, key)) {
            const Json* list = jsonMember(errors, key);
            bool hasErrors = list && list->is_array() && !list->empty();
            phase = phaseOfStatus(*status, hasErrors).value_or(Phase::idle);
        }

        AgentEvent event;
        event.source = sources::kKimi;
        // The full key is the session, not the id cut from it, so two keys ending in the same UUID
        // remain separate records.
        event.session = key;
        event.phase = phase;
        // The statuses file has one modification time for all conversations, so a finished one
        // uses it only when it has no time of its own; otherwise another's change would make it
        // look recent. With usage updated at 10:00 and statuses written at 10:05, a running
        // conversation is dated 10:05 and a done one 10:00.
        if (phase == Phase::running || phase == Phase::waiting)
            event.date = std::max(updated.value_or(kDistantPast), modified.value_or(kDistantPast));
        else
            event.date = updated ? *updated : modified.value_or(kDistantPast);
        event.title = "Kimi · " + id.substr(0, 8);
        if (auto model = usage ? jsonString(*usage, "model") : std::nullopt)
            event.model = *model;
        else
            event.model = jsonString(models, key).value_or("");
        if (usage) event.context = contextOf(*usage);
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace korvane::DesktopSessions
