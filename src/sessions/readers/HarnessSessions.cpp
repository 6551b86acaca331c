// The full read of DeepSeek Harness: walks ".dsh/sessions" (project folders, then one folder
// per session), leaves out archived sessions, reads each log through the monitor's per-file
// cache and keeps one record per session id. Every folder and log the walk opens lies, with
// links resolved, inside the sessions folder, which itself must lie inside ".dsh".

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/Json.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/LocalMonitor.h"
#include "sessions/readers/HarnessLog.h"

namespace korvane {
namespace {

constexpr std::string_view kStorages = ".dsh/storages";
constexpr const char* kLogNames[] = {"session.v4.jsonl.zstd", "session.v4.jsonl"};

// The entry with links resolved, when that lies below `prefix` (a resolved folder and "/").
std::optional<std::string> resolvedBelow(const std::string& path, const std::string& prefix) {
    auto resolved = resolvePath(path);
    if (!resolved || !resolved->starts_with(prefix)) return std::nullopt;
    return resolved;
}

// "global" → "archivedSessionIds" of the workspace document; empty for any other shape.
std::set<std::string> archivedSessions(const std::string& home) {
    auto document = HarnessLog::metadata(paths::join(home, paths::kHarnessWorkspace),
                                         paths::join(home, kStorages));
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

}  // namespace

LocalMonitor::Result LocalMonitor::harness() {
    const std::string sessionsFolder = paths::join(m_home, paths::kHarnessSessions);
    Sessions out;
    // A sessions folder linked out of the agent's folder is not the agent's data.
    auto resolvedSessions = resolvePath(sessionsFolder);
    if (resolvedSessions) {
        auto root = resolvePath(paths::join(m_home, paths::kHarnessRoot));
        if (!root || !resolvedSessions->starts_with(*root + "/")) return out;
    }
    auto projects = contents(sessionsFolder);
    if (!projects) return fail(projects.error());
    if (projects->empty()) return out;
    // It appeared after it was resolved; the next read walks it.
    if (!resolvedSessions) return out;
    const std::string sessionsPrefix = *resolvedSessions + "/";
    const std::set<std::string> archived = archivedSessions(m_home);

    std::map<std::string, AgentEvent> bySession;
    for (const auto& project : *projects) {
        auto projectFolder = resolvedBelow(project, sessionsPrefix);
        if (!projectFolder) continue;
        // A plain file lists as an empty folder (ENOTDIR), so it is passed over.
        auto folders = contents(*projectFolder);
        if (!folders) return fail(folders.error());
        for (const auto& entry : *folders) {
            auto sessionFolder = resolvedBelow(entry, sessionsPrefix);
            if (!sessionFolder) continue;
            const std::string id(lastComponent(entry));
            if (archived.count(id) || graphemeCount(id, kMaxSessionId) > kMaxSessionId) continue;

            // The log is opened by this path: folders resolved, the file itself not, so a
            // log that is a link gets no stamp and is never read.
            std::optional<std::string> log;
            for (const char* name : kLogNames) {
                std::string candidate = paths::join(*sessionFolder, name);
                if (resolvedBelow(candidate, *sessionFolder + "/")) {
                    log = std::move(candidate);
                    break;
                }
            }
            if (!log) continue;

            auto record = session(*log, harnessSeed(id));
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
