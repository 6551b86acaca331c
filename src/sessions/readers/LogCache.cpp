#include "sessions/readers/LogCache.h"

#include <cerrno>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {

void LogCache::pruneUnvisited() {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = m_visited.count(it->first) ? std::next(it) : m_entries.erase(it);
}

void LogCache::clear() {
    m_entries.clear();
    m_visited.clear();
}

LogCache::Entry* LogCache::usable(const std::string& path, const AgentEvent& seed,
                                  const FileStamp& stamp) {
    m_visited.insert(path);
    auto it = m_entries.find(path);
    if (it == m_entries.end()) return nullptr;
    if (it->second.seed.id() != seed.id() || it->second.stamp.inode != stamp.inode) return nullptr;
    return &it->second;
}

LogCache::Record LogCache::readLines(const std::string& path, const AgentEvent& seed,
                                     const FileStamp& stamp, const Entry* usable) {
    const AgentEvent* previous = usable ? &usable->event : nullptr;
    const LogEvents::Cursor* cursor = nullptr;
    if (usable && usable->cursor && usable->stamp.size < stamp.size) cursor = &*usable->cursor;
    auto read = LogEvents::read(path, seed, stamp, previous, cursor);
    if (!read) return fail(read.error());
    // The log vanished or turned into something else since its stamp was taken.
    if (!*read) return std::optional<AgentEvent>();
    return std::optional<AgentEvent>(
        store(path, Entry{stamp, std::nullopt, seed, std::move((*read)->event), (*read)->cursor}));
}

AgentEvent LogCache::store(const std::string& path, Entry entry) {
    AgentEvent event = entry.event;
    m_entries[path] = std::move(entry);
    return event;
}

const LogCache::Entry* LogCache::find(const std::string& path) const {
    auto it = m_entries.find(path);
    return it == m_entries.end() ? nullptr : &it->second;
}

Expected<std::vector<std::string>, MonitorFailure> folderContents(const std::string& folder) {
    int error = 0;
    auto names = listDirectory(folder, &error);
    if (!names) {
        // Only "no such file" means missing: a root that is a plain file, or lies below one
        // (ENOTDIR), is as unreadable as one without access.
        if (error == ENOENT) return std::vector<std::string>{};
        return fail(MonitorFailure::unavailable);
    }
    std::vector<std::string> out;
    out.reserve(names->size());
    for (const auto& name : *names)
        if (!name.empty() && name[0] != '.') out.push_back(paths::join(folder, name));
    return out;
}

Expected<std::optional<std::vector<AgentEvent>>, MonitorFailure> patchFromLogs(
    const LogCache& cache, const std::set<std::string>& changed, const std::string& root,
    const std::vector<AgentEvent>& snapshot, const SessionOf& session,
    const std::function<bool(const AgentEvent&)>& listed) {
    using Patch = std::optional<std::vector<AgentEvent>>;
    if (changed.empty()) return Patch();
    const std::string prefix = resolvePath(root).value_or(root) + "/";

    std::map<std::string, AgentEvent> updates;
    for (const auto& path : changed) {
        std::string resolved = resolvePath(path).value_or(path);
        if (resolved.compare(0, prefix.size(), prefix) != 0) return Patch();
        const LogCache::Entry* entry = cache.find(resolved);
        if (!entry) return Patch();
        AgentEvent seed = entry->seed;
        auto record = session(resolved, seed);
        if (!record) return fail(record.error());
        if (!*record || !listed(**record)) return Patch();
        updates[(*record)->id()] = std::move(**record);
    }
    std::vector<AgentEvent> patched = snapshot;
    for (auto& event : patched) {
        auto it = updates.find(event.id());
        if (it == updates.end()) continue;
        event = std::move(it->second);
        updates.erase(it);
    }
    if (!updates.empty()) return Patch();
    return Patch(std::move(patched));
}

}  // namespace korvane
