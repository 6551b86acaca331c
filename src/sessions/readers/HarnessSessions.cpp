// Every folder and log the walk opens lies, with links resolved, inside the sessions folder
// (itself resolved, wherever a link puts it).

#include "sessions/readers/HarnessSessions.h"

#include <sys/stat.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/Json.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/readers/HarnessLog.h"

namespace korvane {
namespace {

// "global" → "archivedSessionIds" of the workspace document; empty for any other shape.
std::set<std::string> archivedSessions(const std::string& home) {
    auto document = HarnessLog::metadata(paths::join(home, paths::kHarnessWorkspace),
                                         paths::join(home, paths::kHarnessStorages));
    if (!document) return {};
    const Json* global = jsonMember(*document, "global");
    const Json* ids = global ? jsonMember(*global, "archivedSessionIds") : nullptr;
    if (!ids || !ids->is_array()) return {};
    std::set<std::string> out;
    for (const auto& id : *ids) {
        if (!id.is_string()) return {};
        out.insert(id.get<std::string>());
    }
    return out;
}

AgentEvent harnessSeed(const std::string& session) {
    AgentEvent seed;
    seed.source = sources::kHarness;
    seed.session = session;
    seed.date = kDistantPast;
    seed.phase = Phase::idle;
    seed.destination = "dsh://open";
    return seed;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

LogCache::Record HarnessSessions::session(const std::string& home, const std::string& path,
                                          const AgentEvent& seed) {
    auto stamp = FileStamp::of(path);
    if (!stamp) return std::optional<AgentEvent>();
    LogCache::Entry* usable = m_cache.usable(path, seed, *stamp);
    // The session's metadata document feeds the record too.
    std::optional<FileStamp> checkpoint = FileStamp::of(
        paths::join(home, std::string(paths::kHarnessProjectCache) + "/" + seed.session + ".json"));
    if (usable && usable->stamp == *stamp && usable->checkpoint == checkpoint)
        return std::optional<AgentEvent>(usable->event);
    AgentEvent event = HarnessLog::read(path, seed, home);
    event.date = stamp->date;
    return std::optional<AgentEvent>(
        m_cache.store(path, LogCache::Entry{*stamp, checkpoint, seed, event, std::nullopt}));
}

Expected<SourceReader::Sessions, MonitorFailure> HarnessSessions::read(const std::string& home) {
    m_cache.startWalk();
    auto sessions = walk(home);
    if (sessions) m_cache.pruneUnvisited();
    return sessions;
}

Expected<SourceReader::Sessions, MonitorFailure> HarnessSessions::walk(const std::string& home) {
    const std::string sessionsFolder = paths::join(home, paths::kHarnessSessions);
    Sessions out;
    // Entries are checked against the sessions folder with its links resolved, so a linked
    // sessions folder is read like any other.
    auto resolvedSessions = resolvePath(sessionsFolder);
    auto projects = folderContents(sessionsFolder);
    if (!projects) return fail(projects.error());
    if (projects->empty()) return out;
    // It appeared after it was resolved; the next read walks it.
    if (!resolvedSessions) return out;
    const std::set<std::string> archived = archivedSessions(home);

    std::map<std::string, AgentEvent> bySession;
    for (const auto& project : *projects) {
        auto projectFolder = resolveInside(project, *resolvedSessions);
        // A plain file among the projects is passed over.
        if (!projectFolder || !isDirectory(*projectFolder)) continue;
        auto folders = folderContents(*projectFolder);
        if (!folders) return fail(folders.error());
        for (const auto& entry : *folders) {
            auto sessionFolder = resolveInside(entry, *resolvedSessions);
            if (!sessionFolder) continue;
            const std::string id(lastComponent(entry));
            if (archived.count(id) || graphemeCount(id, kMaxSessionId) > kMaxSessionId) continue;

            // The log is opened by this path: folders resolved, the file itself not, so a
            // log that is a link gets no stamp and is never read.
            std::optional<std::string> log;
            for (std::string_view name : paths::kHarnessLogNames) {
                std::string candidate = paths::join(*sessionFolder, name);
                if (resolveInside(candidate, *sessionFolder)) {
                    log = std::move(candidate);
                    break;
                }
            }
            if (!log) continue;

            auto record = session(home, *log, harnessSeed(id));
            if (!record) return fail(record.error());
            if (!*record || (*record)->phase == Phase::idle) continue;
            auto held = bySession.find(id);
            if (held == bySession.end())
                bySession.emplace(id, std::move(**record));
            else if ((*record)->date >= held->second.date)
                held->second = std::move(**record);
        }
    }

    // Sub-agents are shown only under a listed parent; the map keeps them in key order.
    for (auto& [id, event] : bySession)
        if (!event.parent || bySession.count(*event.parent)) out.push_back(std::move(event));
    return out;
}

}  // namespace korvane
