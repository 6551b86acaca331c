#pragma once
// A usage report: the one summary of a source's limits — the windows that count now, where
// they came from, how fresh they are, the latest context use, the plan failure, Claude
// Desktop's readings and the provider rows. `buildUsageReports` merges everything the panel
// model holds, passed in as one `UsageInputs` value, into one ordered report per source.
// Plain values; the builder is pure (equal inputs give equal lists) and keeps nothing.
// Called on the main thread.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Date.h"
#include "core/MonitorFailure.h"
#include "core/WindowLimit.h"
#include "usage/ClaudeHistory.h"
#include "usage/ProviderUsage.h"
#include "usage/UsageSnapshot.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

// Where a report's windows came from.
enum class UsageOrigin {
    log,             // an agent's session log (also when there are no windows at all)
    statusLine,      // Claude Code's snapshot file, written by its status line
    localSnapshot,   // another source's snapshot file
    codexAppServer,  // the Codex app server
    plan,            // a connected plan endpoint
    claudeDesktop,   // Claude Desktop's history
};

struct UsageReport {
    std::string id;                  // the source name
    std::string model;               // the model that belongs to `context`; empty when unknown
    std::vector<WindowLimit> quota;  // the windows that count now, in window order
    std::optional<ContextUsage> context;
    std::optional<Date> updated;            // when the chosen quota was reported
    std::optional<Date> contextDate;        // when `context` was reported
    std::string contextSession;             // where `context` came from
    UsageOrigin origin = UsageOrigin::log;  // where the quota came from
    std::optional<PlanEndpoint> plan;       // the connected plan, for UsageOrigin::plan
    bool stale = false;
    bool expired = false;
    std::optional<SubscriptionIssue> issue;
    std::vector<ClaudeHistory::Reading> desktop;  // only for "Claude Code" without windows
    std::vector<ProviderUsage> providers;

    bool operator==(const UsageReport&) const = default;

    // 0 fresh with a window at or past the line, 1 pinned, 2 issue or expired, 3 with
    // windows or readings, 4 the rest. `threshold` is in percent left.
    int priority(int threshold, bool pinned) const;

    // The one-line Russian status of the report.
    std::string status() const;
    // The origin as shown: "Журнал", "statusLine", "Локальный снимок", "Codex CLI · App
    // Server", "OpenCode Go" or the plan's host ("API" for one without), "Claude Desktop".
    std::string originText() const;
};

// Everything the reports are built from, as the panel model holds it.
struct UsageInputs {
    std::vector<AgentEvent> sessions;  // the model's session list, in its order
    std::set<std::string> disabled;
    std::set<std::string> paused;
    std::map<std::string, UsageSnapshot> usageSnapshots;  // from the snapshot files
    std::optional<UsageSnapshot> codexLimits;             // the last Codex app-server result
    std::optional<ClaudeHistory> claudeDesktop;
    std::map<std::string, SourceIssue> sourceIssues;  // per-source read failures
    SubscriptionState subscriptions;
    std::set<std::string> pinned;
    int threshold = 0;  // percent left; below 1 means warnings are off
    Date now = 0;
};

// One report per source: the built-in sources and those of the top-level sessions, less
// the disabled and paused ones and "Claude Chat", in report order.
std::vector<UsageReport> buildUsageReports(const UsageInputs& inputs);

// The threshold the ordering uses: the model's own when at least 1, else 20.
int orderingThreshold(int threshold);

// Window order under `threshold` (percent left): windows at or past the line first, the
// fuller first; the rest by earlier reset. Ties keep their input order.
void sortWindows(std::vector<WindowLimit>& windows, int threshold);

}  // namespace korvane
