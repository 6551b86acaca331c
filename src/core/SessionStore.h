#pragma once
// The table of sessions the running app knows, keyed by session key. It takes records from
// the disk reads and the hook bridge's live events and keeps them consistent: an older
// record never overwrites a newer one, and a record of a superseded turn is refused. It also
// says which changes deserve an alert. A plain value owned by the panel model; main thread.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/AgentEvent.h"

namespace korvane {

class SessionStore {
  public:
    // Whether the event may be applied: not older than the stored record and not of a turn
    // that a later turn has replaced.
    bool isCurrent(const AgentEvent& event) const;
    // Stores the event when current and changed; true when the change should alert (a
    // top-level session that now waits, finished or failed, in a new turn or phase).
    bool apply(const AgentEvent& event);
    // Keeps only the sessions whose key is in `keys`.
    void retain(const std::set<std::string>& keys);

    const std::map<std::string, AgentEvent>& sessions() const { return m_sessions; }
    uint64_t revision() const { return m_revision; }
    const std::map<std::string, std::set<std::string>>& previousTurns() const {
        return m_previousTurns;
    }

  private:
    std::map<std::string, AgentEvent> m_sessions;
    uint64_t m_revision = 0;
    std::map<std::string, std::set<std::string>> m_previousTurns;
};

}  // namespace korvane
