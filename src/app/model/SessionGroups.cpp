/*
 * Splits an ordered session list into waiting, running and recent rows by counting two leading
 * runs once, in the constructor. `rows` then slices the list at those two boundaries, so the input
 * must have waiting sessions first and running ones next, as `sortSessions` leaves it. The
 * remaining functions give titles, row ids and the label of the open action.
 */
#include "app/model/SessionGroups.h"

#include <array>

#include "core/DesktopBundles.h"

namespace korvane {

namespace {

// Stops at the first phase that does not match, so a waiting session placed after a finished one
// would land in the recent group.
int leadingRun(const std::vector<AgentEvent>& sessions, bool (*counts)(Phase)) {
    int n = 0;
    while (static_cast<size_t>(n) < sessions.size() && counts(sessions[n].phase))
        ++n;
    return n;
}

}  // namespace

SessionGroups::SessionGroups(std::vector<AgentEvent> matches, std::optional<bool> expanded,
                             ShowAll showAll)
    : m_matches(std::move(matches)) {
    m_waitingCount = leadingRun(m_matches, [](Phase p) { return p == Phase::waiting; });
    m_activeCount =
        leadingRun(m_matches, [](Phase p) { return p == Phase::waiting || p == Phase::running; });
    if (showAll == ShowAll::yes) {
        m_recentOpen = true;
        m_canCollapse = false;
    } else {
        // Without a choice by the user, the recent group opens only if there is nothing active
        // above it.
        m_recentOpen = expanded ? *expanded : m_activeCount == 0;
        m_canCollapse = true;
    }
}

std::vector<SessionGroups::Row> SessionGroups::rows() const {
    std::vector<Row> rows;
    const auto total = static_cast<int>(m_matches.size());
    auto sessionsFrom = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            rows.emplace_back(m_matches[i]);
    };
    if (m_waitingCount > 0) {
        rows.emplace_back(Heading{Group::waiting, m_waitingCount});
        sessionsFrom(0, m_waitingCount);
    }
    if (m_activeCount > m_waitingCount) {
        // The active run includes the waiting one. For waiting, waiting, running, done the counts
        // are 2 and 3, giving headings of 2, 1 and 1.
        rows.emplace_back(Heading{Group::running, m_activeCount - m_waitingCount});
        sessionsFrom(m_waitingCount, m_activeCount);
    }
    if (total > m_activeCount) {
        // The heading keeps the full count even when its sessions are collapsed.
        rows.emplace_back(Heading{Group::recent, total - m_activeCount});
        if (m_recentOpen) sessionsFrom(m_activeCount, total);
    }
    return rows;
}

// These titles also serve as heading row ids and are what `sessionGroup` parses, so rewording one
// changes both.
std::string_view rawValue(SessionGroups::Group group) {
    switch (group) {
        case SessionGroups::Group::waiting:
            return "Ждут ответа";
        case SessionGroups::Group::running:
            return "В работе";
        case SessionGroups::Group::recent:
            return "Недавние";
    }
    return "Недавние";
}

std::optional<SessionGroups::Group> sessionGroup(std::string_view raw) {
    for (auto group : {SessionGroups::Group::waiting, SessionGroups::Group::running,
                       SessionGroups::Group::recent})
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string rowId(const SessionGroups::Row& row) {
    if (const auto* heading = std::get_if<SessionGroups::Heading>(&row))
        return std::string(rawValue(heading->group));
    return std::get<AgentEvent>(row).id();
}

std::optional<std::string> openLabel(const AgentEvent& session) {
    if (desktopSessionBundles().contains(session.source)) return "Открыть приложение";
    if (session.destination) {
        if (session.source == sources::kHarness) return "Открыть приложение";
        return "Открыть диалог";
    }
    if (session.project.starts_with('/')) return "Показать папку";
    return std::nullopt;
}

}  // namespace korvane
