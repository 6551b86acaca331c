#include "sessions/readers/ClaudeCodeSessions.h"

#include <sys/stat.h>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// The text after the last dot of the last component ("" for ".hidden" or "name").
std::string extensionOf(const std::string& path) {
    std::string name(lastComponent(path));
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Logs that never named a project nor carried a prompt or title are not listed.
bool listed(const AgentEvent& record) {
    return !record.title.empty() || !record.project.empty();
}

}  // namespace

LogCache::Record ClaudeCodeSessions::session(const std::string& path, const AgentEvent& seed) {
    auto stamp = FileStamp::of(path);
    if (!stamp) return std::optional<AgentEvent>();
    LogCache::Entry* usable = m_cache.usable(path, seed, *stamp);
    if (usable && usable->stamp == *stamp) return std::optional<AgentEvent>(usable->event);
    return m_cache.readLines(path, seed, *stamp, usable);
}

Expected<SourceReader::Sessions, MonitorFailure> ClaudeCodeSessions::read(const std::string& home) {
    m_cache.startWalk();
    const std::string projects = paths::join(home, paths::kClaudeProjects);
    const std::string root = resolvePath(projects).value_or(projects);
    auto folders = folderContents(projects);
    if (!folders) return fail(folders.error());
    Sessions out;
    for (const auto& folder : *folders) {
        if (!isDirectory(folder)) continue;
        if (!resolveInside(folder, root)) continue;
        auto files = folderContents(folder);
        if (!files) return fail(files.error());
        for (const auto& file : *files) {
            if (extensionOf(file) != "jsonl") continue;
            auto resolved = resolveInside(file, root);
            if (!resolved) continue;
            AgentEvent seed;
            seed.source = sources::kClaudeCode;
            seed.session = withoutExtension(std::string(lastComponent(*resolved)));
            seed.date = kDistantPast;
            seed.phase = Phase::idle;
            auto record = session(*resolved, seed);
            if (!record) return fail(record.error());
            if (*record && listed(**record)) out.push_back(std::move(**record));
        }
    }
    m_cache.pruneUnvisited();
    return out;
}

Expected<std::optional<SourceReader::Sessions>, MonitorFailure> ClaudeCodeSessions::update(
    const std::string& home, const std::set<std::string>& changed, const Sessions& snapshot) {
    return patchFromLogs(
        m_cache, changed, paths::join(home, paths::kClaudeProjects), snapshot,
        [this](const std::string& path, const AgentEvent& seed) { return session(path, seed); },
        listed);
}

}  // namespace korvane
