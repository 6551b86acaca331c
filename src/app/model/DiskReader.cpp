/*
 * Gathers one disk read into a Result, with Claude Desktop's history refreshed before the sessions
 * are read. Sessions equal to the previous read's are left out unless the read is full.
 */
#include "app/model/DiskReader.h"

namespace korvane {

DiskReader::DiskReader(std::string home, const Clock& clock)
    : m_clock(clock), m_monitor(std::move(home)) {}

DiskReader::Result DiskReader::snapshot(const SourceChanges& changes,
                                        const std::set<std::string>& paused, Force force) {
    const std::string& home = m_monitor.home();
    m_desktop.refresh(home, changes.usage, paused, m_clock.now());
    auto sessions = m_monitor.read(changes, paused, m_clock.now(), force);

    std::set<std::string> shown = AgentEvent::builtInSources();
    for (const auto& name : paused)
        shown.erase(name);
    // Without a force, a read is full only when its sources are exactly the built-in ones that are
    // not paused.
    const bool full = force == Force::yes || changes.sources == shown;

    Result result;
    if (full || sessions != m_previous) {
        // Copied before the move below, so the next read has something to compare with.
        m_previous = sessions;
        result.events = std::move(sessions);
    }
    result.usage = m_usage.read(home, changes.usage, paused);
    result.issues = m_monitor.issues();
    if (full) result.diagnostics = AgentDiagnostics::read(home, paused);
    result.claudeDesktop = m_desktop.latest;
    return result;
}

}  // namespace korvane
