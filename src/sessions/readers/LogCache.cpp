/*
 * Keeps the last record read from each log and decides whether a log must be read again, can be
 * resumed from a cursor, or needs no read at all. The work is split in two: examine looks at a log
 * without changing the cache, so workers may run it side by side, and commit then stores the
 * outcomes one at a time in visit order. Each entry carries the number of the walk that last met
 * it, by which entries of vanished logs are pruned. The functions at the end list folders and
 * patch an earlier snapshot from a set of changed logs.
 */
#include "sessions/readers/LogCache.h"

#include <cerrno>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/readers/LogWorkers.h"

namespace korvane {

// Fit only for a walk that ran to its end: after one that stopped halfway, logs not yet reached
// would still carry an older number and lose their entries.
void LogCache::pruneUnvisited() {
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.walk == m_walk ? std::next(it) : m_entries.erase(it);
}

void LogCache::clear() {
    m_entries.clear();
}

// A result means the same session in the same file, not unchanged content; the caller still has to
// compare stamps. The entry is marked as met even when it does not fit, so pruning spares it.
LogCache::Entry* LogCache::usable(const std::string& path, const AgentEvent& seed,
                                  const FileStamp& stamp) {
    auto it = m_entries.find(path);
    if (it == m_entries.end()) return nullptr;
    it->second.walk = m_walk;
    if (it->second.seed.id() != seed.id() || it->second.stamp.inode != stamp.inode) return nullptr;
    return &it->second;
}

AgentEvent LogCache::store(const std::string& path, Entry entry) {
    // Copied first, because the entry is moved into the map below.
    AgentEvent event = entry.event;
    entry.walk = m_walk;
    m_entries[path] = std::move(entry);
    return event;
}

namespace {

// A different inode means another file has taken the path, so neither the old record nor its
// cursor may be carried over.
bool usableFor(const LogCache::Entry& entry, const AgentEvent& seed, const FileStamp& stamp) {
    return entry.seed.id() == seed.id() && entry.stamp.inode == stamp.inode;
}

// These five fields of the record follow the seed. The rest, such as the phase, stays as the log
// gave it.
void refreshSeed(LogCache::Entry& entry, const AgentEvent& seed) {
    entry.seed = seed;
    entry.event.title = seed.title;
    entry.event.project = seed.project;
    entry.event.model = seed.model;
    entry.event.branch = seed.branch;
    entry.event.parent = seed.parent;
}

}  // namespace

LogCache::Outcome LogCache::examine(const Visit& visit, SeedRefresh refresh,
                                    LogEvents::Scratch* scratch) const {
    Outcome outcome;
    outcome.stamp = visit.stamp ? visit.stamp : FileStamp::of(visit.path);
    if (!outcome.stamp) return outcome;
    const FileStamp& stamp = *outcome.stamp;
    const Entry* entry = find(visit.path);
    if (entry && !usableFor(*entry, visit.seed, stamp)) entry = nullptr;
    // A changed seed does not matter here, since commit applies it to the stored entry.
    if (entry && entry->stamp == stamp) {
        outcome.unchanged = true;
        return outcome;
    }
    // The new seed goes into a copy, as the cache must not change here. The copy is declared at
    // this level because the previous record and the cursor passed to the read point into it.
    std::optional<Entry> refreshed;
    if (entry && refresh == SeedRefresh::yes && !(entry->seed == visit.seed)) {
        refreshed = *entry;
        refreshSeed(*refreshed, visit.seed);
        entry = &*refreshed;
    }
    const AgentEvent* previous = entry ? &entry->event : nullptr;
    const LogEvents::Cursor* cursor = nullptr;
    // Resuming makes sense only for a log that grew, say from 1000 to 1400 bytes. With an equal or
    // smaller size and another stamp, earlier bytes may have been rewritten, so no cursor is
    // passed.
    if (entry && entry->cursor && entry->stamp.size < stamp.size) cursor = &*entry->cursor;
    outcome.read = LogEvents::read(visit.path, visit.seed, stamp, previous, cursor, scratch);
    return outcome;
}

LogCache::Record LogCache::commit(const Visit& visit, SeedRefresh refresh, Outcome outcome) {
    // A log without a stamp leaves before its entry is marked, so the next pruning removes that
    // entry.
    if (!outcome.stamp) return std::optional<AgentEvent>();
    auto it = m_entries.find(visit.path);
    if (it != m_entries.end()) it->second.walk = m_walk;
    Entry* entry = it == m_entries.end() || !usableFor(it->second, visit.seed, *outcome.stamp)
                       ? nullptr
                       : &it->second;
    if (entry && refresh == SeedRefresh::yes && !(entry->seed == visit.seed))
        refreshSeed(*entry, visit.seed);
    // Relies on the entry that examine found: nothing may remove or replace it between the two
    // calls, or this pointer would be null.
    if (outcome.unchanged) return std::optional<AgentEvent>(entry->event);
    if (!outcome.read) return fail(outcome.read.error());
    // The log vanished or turned into something else since its stamp was taken.
    if (!*outcome.read) return std::optional<AgentEvent>();
    LogEvents::Result& result = **outcome.read;
    // The stored stamp was taken before the read, so a log that grew meanwhile differs at the next
    // visit and is read again.
    return std::optional<AgentEvent>(store(
        visit.path,
        Entry{*outcome.stamp, std::nullopt, visit.seed, std::move(result.event), result.cursor}));
}

LogCache::Record LogCache::session(const std::string& path, const AgentEvent& seed,
                                   SeedRefresh refresh, LogEvents::Scratch* scratch) {
    Visit visit{path, seed, std::nullopt, std::nullopt};
    return commit(visit, refresh, examine(visit, refresh, scratch));
}

Expected<LogCache::Records, MonitorFailure> LogCache::readAll(
    const std::vector<Visit>& visits, SeedRefresh refresh, LogWorkers* workers,
    const std::function<bool(const AgentEvent&)>& listed) {
    // Only the first visit of a path is examined ahead: a later one depends on what the
    // earlier one stores, so it is examined when its turn comes, as are unchanged logs.
    size_t end = 0;
    std::vector<size_t> ahead;
    std::set<std::string_view> seen;
    // Stops at the first visit that carries a failure, because the loop below returns there and
    // would discard later outcomes. For paths a, b, a the list becomes 0 and 1, and the third
    // visit waits until the first is committed.
    for (; end < visits.size() && !visits[end].failure; ++end) {
        const Visit& visit = visits[end];
        if (!seen.insert(visit.path).second) continue;
        // A log whose stamp is known to match its entry needs no worker.
        const Entry* entry = visit.stamp ? find(visit.path) : nullptr;
        if (entry && entry->stamp == *visit.stamp && usableFor(*entry, visit.seed, *visit.stamp))
            continue;
        ahead.push_back(end);
    }
    // Sized in advance, so each worker writes to a slot of its own and no lock is needed.
    std::vector<std::optional<Outcome>> outcomes(visits.size());
    if (workers && workers->size() > 1 && ahead.size() >= LogWorkers::kPoolFrom)
        workers->forEach(ahead.size(), [&](size_t i, LogEvents::Scratch& scratch) {
            outcomes[ahead[i]] = examine(visits[ahead[i]], refresh, &scratch);
        });
    LogEvents::Scratch* own = workers ? &workers->own() : nullptr;

    Records out;
    for (size_t i = 0; i < visits.size(); ++i) {
        const Visit& visit = visits[i];
        if (visit.failure) return fail(*visit.failure);
        auto record = commit(visit, refresh,
                             outcomes[i] ? std::move(*outcomes[i]) : examine(visit, refresh, own));
        outcomes[i].reset();
        if (!record) return fail(record.error());
        // A record that is not listed is left out of the result but stays cached.
        if (*record && listed(**record)) out.push_back(std::move(**record));
    }
    return out;
}

const LogCache::Entry* LogCache::find(const std::string& path) const {
    auto it = m_entries.find(path);
    return it == m_entries.end() ? nullptr : &it->second;
}

Expected<std::vector<DirectoryEntry>, MonitorFailure> folderEntries(const std::string& folder) {
    int error = 0;
    auto entries = listDirectoryEntries(folder, &error);
    if (!entries) {
        // Only "no such file" means missing: a root that is a plain file, or lies below one
        // (ENOTDIR), is as unreadable as one without access.
        if (error == ENOENT) return std::vector<DirectoryEntry>{};
        return fail(MonitorFailure::unavailable);
    }
    std::erase_if(*entries, [](const DirectoryEntry& entry) {
        return entry.name.empty() || entry.name[0] == '.';
    });
    return std::move(*entries);
}

Expected<std::vector<std::string>, MonitorFailure> folderContents(const std::string& folder) {
    auto entries = folderEntries(folder);
    if (!entries) return fail(entries.error());
    std::vector<std::string> out;
    out.reserve(entries->size());
    for (const auto& entry : *entries)
        out.push_back(paths::join(folder, entry.name));
    return out;
}

// An empty patch means the change cannot be expressed as replacements in the snapshot; it is
// distinct from a failure.
Expected<std::optional<std::vector<AgentEvent>>, MonitorFailure> patchFromLogs(
    const LogCache& cache, const std::set<std::string>& changed, const std::string& root,
    const std::vector<AgentEvent>& snapshot, const ResolvePath& resolve, const SessionOf& session,
    const std::function<bool(const AgentEvent&)>& listed) {
    using Patch = std::optional<std::vector<AgentEvent>>;
    if (changed.empty()) return Patch();
    // The closing slash keeps a sibling such as "/a/logs2" from passing as part of "/a/logs".
    const std::string prefix = resolve(root).value_or(root) + "/";

    std::map<std::string, AgentEvent> updates;
    for (const auto& path : changed) {
        std::string resolved = resolve(path).value_or(path);
        if (!resolved.starts_with(prefix)) return Patch();
        const LogCache::Entry* entry = cache.find(resolved);
        if (!entry) return Patch();
        // Copied because the callback may replace the very entry it comes from.
        AgentEvent seed = entry->seed;
        auto record = session(resolved, seed);
        if (!record) return fail(record.error());
        if (!*record || !listed(**record)) return Patch();
        updates[(*record)->id()] = std::move(**record);
    }
    std::vector<AgentEvent> patched = snapshot;
    // Records are replaced where they stand, which keeps the snapshot's order, and each update
    // used is removed. One left over belongs to a session the snapshot does not hold, so the patch
    // is given up.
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
