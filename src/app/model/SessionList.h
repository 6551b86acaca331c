#pragma once
// The session list of the panel: merges each disk snapshot with the events the hook relay
// delivered (`recent`), feeds the result through the session table, releases archived
// sessions that became active again, marks changed sessions unread and picks at most one
// alert candidate, then sorts the list into session order. The model publishes what this
// returns and makes the calls (alerts, request pop-ups) itself.
//
// A plain value owned by the panel model; it reads the request queue through the two
// functions of `SessionUpdateInputs`. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/IslandIndicator.h"
#include "core/AgentEvent.h"
#include "core/MonitorFailure.h"
#include "core/SessionStore.h"

namespace korvane {

// Waiting first, then running, then the rest; within a rank the later date first; equal
// rank and date by key. Stable.
void sortSessions(std::vector<AgentEvent>& sessions);

struct SessionUpdateInputs {
    const std::set<std::string>& paused;
    const std::set<std::string>& disabled;
    const std::map<std::string, SourceIssue>& sourceIssues;
    const std::map<std::string, double>& archiveDates;  // seconds since 1970
    const std::set<std::string>& unread;
    // Whether a queued request belongs to the session key.
    std::function<bool(const std::string& key)> hasRequest;
    // Cancels the queued requests of the session key.
    std::function<void(const std::string& key)> dismissRequests;
    Date now = 0;
};

struct SessionUpdate {
    std::optional<std::map<std::string, double>> archiveDates;  // set when it changed
    std::optional<std::set<std::string>> unread;                // set when it changed
    std::optional<std::vector<AgentEvent>> sessions;            // set when the list changed
    std::optional<AgentEvent> candidate;  // the session to alert about, if any
};

// What the island counts of a session list: top-level sessions of shown sources outside the
// archive; `activeSources` the distinct sources of the running or waiting ones, in order.
struct SessionActivity {
    IslandActivity activity;
    std::vector<std::string> activeSources;
};
SessionActivity sessionActivity(const std::vector<AgentEvent>& sessions,
                                const std::set<std::string>& disabled,
                                const std::map<std::string, double>& archiveDates,
                                const std::set<std::string>& unread);

class SessionList {
  public:
    static constexpr double kRecentLifetime = 86400;

    // `interactive` is the hook event that brought a request, if any; `resuming` is
    // trimmed to the sources that still have an issue, unless `interactive` is set.
    SessionUpdate update(std::vector<AgentEvent> disk, const AgentEvent* interactive,
                         const SessionUpdateInputs& inputs, std::set<std::string>& resuming);

    // Stores the published list and rebuilds the child map.
    void setSessions(std::vector<AgentEvent> sessions);

    const std::vector<AgentEvent>& sessions() const { return m_sessions; }
    const std::map<std::string, std::vector<AgentEvent>>& childrenByParent() const {
        return m_childrenByParent;
    }
    const SessionStore& store() const { return m_store; }
    const std::vector<AgentEvent>& disk() const { return m_disk; }
    std::map<std::string, AgentEvent>& recent() { return m_recent; }
    const std::map<std::string, AgentEvent>& recent() const { return m_recent; }
    bool initialized() const { return m_initialized; }

  private:
    SessionStore m_store;
    bool m_initialized = false;
    std::map<std::string, AgentEvent> m_recent;  // hook events by session key
    std::vector<AgentEvent> m_disk;              // the last snapshot, paused sources removed
    std::vector<AgentEvent> m_sessions;
    std::map<std::string, std::vector<AgentEvent>> m_childrenByParent;
};

}  // namespace korvane
