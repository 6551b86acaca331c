#pragma once
// The provider rows of a usage report: for the sources whose sessions run on models of many
// providers ("OpenCode", "DeepSeek Harness"), one line per plan the sessions used, saying
// whether its quota is known and, for a plan the system can poll, where to connect it and
// what it shows now. Also `SubscriptionState`, the subscription monitor's published values
// as a plain copy, so that rows and reports are built without the monitor itself.
// Plain values and pure functions; called on the main thread, where the inputs live.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Date.h"
#include "usage/UsageSnapshot.h"
#include "usage/plans/DeepSeekBalance.h"
#include "usage/plans/PlanEndpoint.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

// What the subscription monitor publishes, keyed by plan source name.
struct SubscriptionState {
    std::map<std::string, UsageSnapshot> snapshots;   // latest windows of each plan source
    std::map<std::string, SubscriptionIssue> errors;  // last failure of each connection
    std::optional<DeepSeekBalance> balance;
    std::map<std::string, PlanEndpoint> connections;  // the endpoint of each live connection

    // The endpoint of the source's current connection, or none when it is not connected.
    std::optional<PlanEndpoint> endpoint(const std::string& source) const;
};

struct ProviderUsage {
    std::string id;                     // the lower-cased provider id of the sessions
    std::string label;                  // the display name of the provider's plan
    std::string detail;                 // one line on the state of that plan
    std::optional<std::string> target;  // the source whose card connects the plan's key

    bool operator==(const ProviderUsage&) const = default;

    struct Plan {
        std::string_view label;
        std::optional<PlanEndpoint> endpoint;
    };
    // The provider table; the id must match whole and exactly. Unknown ids give
    // "Другой провайдер" without an endpoint.
    static Plan plan(std::string_view providerId);

    // The rows of report `source` from that source's sessions; `visible` holds the ids of
    // every report in the current list. Empty for sources other than "OpenCode" and
    // "DeepSeek Harness".
    static std::vector<ProviderUsage> rows(const std::string& source,
                                           const std::vector<AgentEvent>& sessions,
                                           const std::set<std::string>& visible,
                                           const SubscriptionState& monitor, Date now);
};

}  // namespace korvane
