/*
 * Lists the project folders, turns the logs that really lie below the projects root into visits
 * with a seed record and a file stamp, and hands them to the cache in one batch. The walk opens
 * with startWalk and ends with pruneUnvisited, which is reached only after readAll has succeeded,
 * so a failed read prunes no entries. An update skips the listing and patches an earlier snapshot
 * through the same cache and the same filter.
 */
#include "sessions/readers/ClaudeCodeSessions.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/readers/LogWorkers.h"

namespace korvane {
namespace {

// Cuts at the last dot only: "a.b.jsonl" gives "a.b", while ".jsonl" stays whole because its dot
// comes first.
std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Uses stat, not lstat, so a link to a folder counts as a folder; a dangling link or a failed call
// gives false.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Logs that never named a project nor carried a prompt or title are not listed.
bool listed(const AgentEvent& record) {
    return !record.title.empty() || !record.project.empty();
}

}  // namespace

Expected<SourceReader::Sessions, MonitorFailure> ClaudeCodeSessions::read(const std::string& home) {
    m_cache.startWalk();
    ScanPaths scan(m_resolve);
    const std::string projects = paths::join(home, paths::kClaudeProjects);
    const std::string root = scan.folder(projects).value_or(projects);
    // The root itself does not count as inside, so a link that leads back to it is skipped.
    auto inside = [&](const std::optional<std::string>& resolved) {
        return resolved && *resolved != root && isInside(*resolved, root);
    };
    auto folders = folderEntries(projects);
    if (!folders) return fail(folders.error());
    std::vector<LogCache::Visit> visits;
    for (const auto& listed : *folders) {
        const std::string folder = paths::join(projects, listed.name);
        // Links and entries of unknown type are looked at; the listing tells the rest.
        bool linkOrUnknown = listed.type == EntryType::link || listed.type == EntryType::unknown;
        if (listed.type != EntryType::directory && !(linkOrUnknown && isDirectory(folder)))
            continue;
        if (!inside(scan.entry(projects, listed.name, listed.type))) continue;
        auto files = folderEntries(folder);
        if (!files) {
            // The logs before it are still read and stored, as a walk in order would.
            visits.push_back({folder, AgentEvent{}, std::nullopt, files.error()});
            break;
        }
        for (const auto& file : *files) {
            if (extensionOf(file.name) != paths::kLogExtension) continue;
            auto resolved = scan.entry(folder, file.name, file.type);
            if (!inside(resolved)) continue;
            AgentEvent seed;
            seed.source = sources::kClaudeCode;
            // The id comes from the resolved path, so a linked log is listed under the name of its
            // target.
            seed.session = withoutExtension(std::string(lastComponent(*resolved)));
            seed.date = kDistantPast;
            seed.phase = Phase::idle;
            // The log's one status call, here, so unchanged logs need no worker.
            auto stamp = FileStamp::of(*resolved);
            visits.push_back({std::move(*resolved), std::move(seed), stamp, std::nullopt});
        }
    }
    // These seeds hold only constants and the log's name, so they cannot go stale while a log
    // stays unchanged.
    auto out = m_cache.readAll(visits, SeedRefresh::no, m_workers, listed);
    if (!out) return fail(out.error());
    m_cache.pruneUnvisited();
    return std::move(*out);
}

Expected<std::optional<SourceReader::Sessions>, MonitorFailure> ClaudeCodeSessions::update(
    const std::string& home, const std::set<std::string>& changed, const Sessions& snapshot) {
    return patchFromLogs(
        m_cache, changed, paths::join(home, paths::kClaudeProjects), snapshot, m_resolve,
        [this](const std::string& path, const AgentEvent& seed) {
            return m_cache.session(path, seed, SeedRefresh::no,
                                   m_workers ? &m_workers->own() : nullptr);
        },
        listed);
}

}  // namespace korvane
