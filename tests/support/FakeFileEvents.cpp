/*
 * Keeps two maps in step, folder to id and id to watch, so a folder holds one id from its first
 * watch until unwatch.
 */
#include "support/FakeFileEvents.h"

#include <gtest/gtest.h>

namespace korvane::testing {

Expected<FileEvents::WatchId, FileEvents::WatchFailure> FakeFileEvents::watch(
    const std::string& folder, Scope scope, Links) {
    // Refusals come first, so even a folder already watched fails once it is refused.
    if (auto refused = m_refused.find(folder); refused != m_refused.end())
        return fail(refused->second);
    if (auto known = m_ids.find(folder); known != m_ids.end()) {
        // A repeat watch keeps its id and can switch the scope to entries, but never away from it.
        if (scope == Scope::entries) m_watches[known->second].scope = Scope::entries;
        return known->second;
    }
    WatchId id = m_next++;
    m_ids[folder] = id;
    m_watches[id] = Watch{folder, scope};
    return id;
}

void FakeFileEvents::unwatch(WatchId watch) {
    auto it = m_watches.find(watch);
    if (it == m_watches.end()) return;
    m_ids.erase(it->second.folder);
    m_watches.erase(it);
}

std::map<std::string, FileEvents::Scope> FakeFileEvents::watched() const {
    std::map<std::string, Scope> out;
    for (const auto& [id, watch] : m_watches)
        out[watch.folder] = watch.scope;
    return out;
}

FileEvents::Event FakeFileEvents::event(const std::string& folder, Kind kind,
                                        const std::string& name, bool directory) const {
    auto known = m_ids.find(folder);
    EXPECT_NE(known, m_ids.end()) << folder << " is not watched";
    // The expectation does not stop the test, so an unwatched folder gets -1, which no watch has
    // since ids start at 1.
    return Event{known == m_ids.end() ? -1 : known->second, kind, directory, name};
}

void FakeFileEvents::deliver(std::vector<Event> events) {
    if (m_sink) m_sink(std::move(events));
}

}  // namespace korvane::testing
