/*
 * Merges sessions read from disk with recent hook events into one sorted list, and works out
 * unread marks, archive releases and a candidate session. `update` changes the session table and
 * the hook events at once, but returns the list, marks and archive dates as values that are set
 * only when they differ from the current ones. The caller passes a new list to `setSessions`,
 * which is what the next `update` compares against. `sessionActivity` summarises such a list
 * separately.
 */
#include "app/model/SessionList.h"

#include <algorithm>

namespace korvane {

namespace {

int rank(Phase phase) {
    switch (phase) {
        case Phase::waiting:
            return 0;
        case Phase::running:
            return 1;
        default:
            return 2;
    }
}

bool finished(Phase phase) {
    return phase == Phase::done || phase == Phase::interrupted || phase == Phase::failed;
}

}  // namespace

void sortSessions(std::vector<AgentEvent>& sessions) {
    // Waiting comes before running and running before the rest, then newer before older. The id
    // breaks ties, so sessions with equal dates do not swap places between updates.
    std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        if (rank(a.phase) != rank(b.phase)) return rank(a.phase) < rank(b.phase);
        if (a.date != b.date) return a.date > b.date;
        return a.id() < b.id();
    });
}

SessionActivity sessionActivity(const std::vector<AgentEvent>& sessions,
                                const std::set<std::string>& disabled,
                                const std::map<std::string, double>& archiveDates,
                                const std::set<std::string>& unread) {
    SessionActivity out;
    for (const AgentEvent& session : sessions) {
        // Child, disabled and archived sessions add nothing to the counts, the active sources or
        // the unread flag.
        if (session.parent || disabled.contains(session.source)) continue;
        const std::string key = session.id();
        if (archiveDates.contains(key)) continue;
        const bool active = session.phase == Phase::running || session.phase == Phase::waiting;
        if (session.phase == Phase::running) ++out.activity.running;
        if (session.phase == Phase::waiting) ++out.activity.waiting;
        if (active && std::find(out.activeSources.begin(), out.activeSources.end(),
                                session.source) == out.activeSources.end())
            out.activeSources.push_back(session.source);
        if (unread.contains(key)) out.activity.unread = true;
    }
    return out;
}

SessionUpdate SessionList::update(std::vector<AgentEvent> disk, const AgentEvent* interactive,
                                  const SessionUpdateInputs& in, std::set<std::string>& resuming) {
    // 1. Paused sources are dropped.
    if (!in.paused.empty())
        std::erase_if(disk, [&](const AgentEvent& e) { return in.paused.contains(e.source); });
    m_disk = std::move(disk);

    // 2. A hook event overrides older disk events, and disk events of its turn while one of
    // its requests is queued.
    std::vector<AgentEvent> merged;
    merged.reserve(m_disk.size() + m_recent.size());
    for (const AgentEvent& d : m_disk) {
        const std::string key = d.id();
        auto hook = m_recent.find(key);
        if (hook == m_recent.end()) {
            merged.push_back(d);
            continue;
        }
        const AgentEvent& h = hook->second;
        // A disk event of the same date loses to the hook event, which stays in `m_recent` and is
        // appended in step 3.
        if (!(d.date > h.date) || !m_store.isCurrent(d)) continue;
        // Both turns must be known; a missing one is not taken as a change of turn.
        const bool newTurn = !h.turn.empty() && !d.turn.empty() && h.turn != d.turn;
        if (newTurn || finished(d.phase)) {
            in.dismissRequests(key);
            // Erased by key after the callback, which holds even if the callback has already
            // removed the entry.
            m_recent.erase(key);
            merged.push_back(d);
        } else if (in.hasRequest(key)) {
            continue;
        } else {
            m_recent.erase(hook);
            merged.push_back(d);
        }
    }

    // 3. Hook events live a day; they follow the disk events, in key order.
    std::erase_if(m_recent, [&](const auto& entry) {
        return !(entry.second.date - in.now > -kRecentLifetime);
    });
    for (const auto& [key, event] : m_recent)
        merged.push_back(event);

    // 4.–6. The session table, the archive release, unread marks and the candidate.
    const uint64_t revision = m_store.revision();
    std::map<std::string, double> archive = in.archiveDates;
    std::set<std::string> unread = in.unread;
    std::set<std::string> keys;
    for (const AgentEvent& e : merged)
        keys.insert(e.id());
    m_store.retain(keys);

    SessionUpdate out;
    for (const AgentEvent& e : merged) {
        const std::string key = e.id();
        // Has to be asked before `apply`, which may add the session to the table.
        const bool isNew = !m_store.sessions().contains(key);
        const bool changed = m_store.apply(e);
        // Archive times are Unix seconds; session dates count from 2001.
        auto archived = archive.find(key);
        if (archived != archive.end() && archived->second < unixFromDate(e.date))
            archive.erase(archived);
        // The first update only fills the table: sessions that already exist at start are neither
        // marked unread nor offered as the candidate.
        if (!m_initialized || in.disabled.contains(e.source) || e.parent) continue;
        if (e.phase == Phase::running) unread.erase(key);
        const bool mark =
            changed || (e.phase == Phase::waiting && isNew && !resuming.contains(e.source));
        if (!mark) continue;
        unread.insert(key);
        // The first marked session is the candidate until a waiting one replaces it, and later
        // waiting ones do not. With done A, waiting B and waiting C, the result is B.
        if (!out.candidate || (out.candidate->phase != Phase::waiting && e.phase == Phase::waiting))
            out.candidate = e;
    }

    // 7.–8.
    m_initialized = true;
    // A source stops resuming after an update without a hook event, unless it still has an issue.
    // Until then its new waiting sessions are not marked for being new.
    if (!resuming.empty() && !interactive)
        std::erase_if(resuming, [&](const std::string& s) { return !in.sourceIssues.contains(s); });

    // 9.–10.
    if (archive != in.archiveDates) out.archiveDates = std::move(archive);
    if (unread != in.unread) out.unread = std::move(unread);
    if (m_store.revision() != revision) {
        std::vector<AgentEvent> list;
        list.reserve(m_store.sessions().size());
        for (const auto& [key, event] : m_store.sessions())
            list.push_back(event);
        sortSessions(list);
        // An equal list is not returned, so a changed revision alone does not republish it.
        if (list != m_sessions) out.sessions = std::move(list);
    }
    return out;
}

void SessionList::setSessions(std::vector<AgentEvent> sessions) {
    m_sessions = std::move(sessions);
    m_childrenByParent.clear();
    for (const AgentEvent& session : m_sessions)
        if (session.parent)
            m_childrenByParent[session.source + ":" + *session.parent].push_back(session);
}

}  // namespace korvane
