/*
 * Decides which session events replace the stored ones and which of them deserve an alert. `apply`
 * stores the first event of a key at once and passes later ones through `isCurrent`; a change of
 * turn puts the old turn on the refused list that `isCurrent` consults. The revision rises
 * whenever the stored sessions change, so a reader can compare it to notice updates.
 */
#include "core/SessionStore.h"

namespace korvane {

bool SessionStore::isCurrent(const AgentEvent& event) const {
    auto key = event.id();
    auto stored = m_sessions.find(key);
    if (stored == m_sessions.end()) return true;
    // Equal dates pass, so a change within the same timestamp is still taken.
    if (event.date < stored->second.date) return false;
    auto turns = m_previousTurns.find(key);
    return turns == m_previousTurns.end() || !turns->second.count(event.turn);
}

bool SessionStore::apply(const AgentEvent& event) {
    auto key = event.id();
    auto stored = m_sessions.find(key);
    if (stored == m_sessions.end()) {
        m_sessions.emplace(key, event);
        ++m_revision;
        return false;
    }
    if (!isCurrent(event) || stored->second == event) return false;
    // A copy, because the stored event is overwritten before the phases are compared.
    const AgentEvent previous = stored->second;
    bool turnChanged = !previous.turn.empty() && !event.turn.empty() && previous.turn != event.turn;
    // After turn "a" gives way to "b", an event of "a" is refused even with a newer date.
    if (turnChanged) m_previousTurns[key].insert(previous.turn);
    stored->second = event;
    ++m_revision;
    if (event.parent) return false;
    if (!turnChanged && event.phase == previous.phase) return false;
    return event.phase == Phase::waiting || event.phase == Phase::done ||
           event.phase == Phase::failed;
}

void SessionStore::retain(const std::set<std::string>& keys) {
    bool removed = false;
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (keys.count(it->first)) {
            ++it;
        } else {
            it = m_sessions.erase(it);
            removed = true;
        }
    }
    // Past turns are recorded only for stored sessions, so if no session went, there are none to
    // drop either.
    if (!removed) return;
    for (auto it = m_previousTurns.begin(); it != m_previousTurns.end();)
        it = keys.count(it->first) ? std::next(it) : m_previousTurns.erase(it);
    ++m_revision;
}

}  // namespace korvane
