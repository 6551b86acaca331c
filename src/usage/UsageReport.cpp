/*
 * Merges what is known about each source into one report and puts the reports in display order.
 * `buildUsageReports` groups the sessions, settles which ids get a report, calls `buildReport` for
 * each and sorts by `priority`. `buildReport` works in layers: session log, snapshot file, Codex
 * app server, connected plan, and last Claude Desktop. The order matters, because a layer either
 * compares its date with the `updated` left by those before it or overwrites their result. The
 * stale and expired flags are set after the layers, and `status` later turns them into text.
 */
#include "usage/UsageReport.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/Text.h"

namespace korvane {

namespace {

// A usage figure is out of date this many seconds after it was reported.
constexpr double kFreshFor = 900;
constexpr int kDefaultThreshold = 20;
// Counted in graphemes, so a shortened session id is not cut inside a visible character.
constexpr size_t kSessionIdCharacters = 10;

const std::array<std::string_view, 6> kSourceOrder = {
    sources::kCodex, sources::kClaudeCode, sources::kMiniMax,
    sources::kKimi,  sources::kHarness,    sources::kOpenCode,
};

bool flagged(const WindowLimit& window, int threshold) {
    return window.used >= 100 - threshold;
}

// An id outside the list gets 6, the size of the list, and so sorts after the listed sources of
// equal rank.
size_t sourcePosition(const std::string& id) {
    auto found = std::find(kSourceOrder.begin(), kSourceOrder.end(), id);
    return static_cast<size_t>(std::distance(kSourceOrder.begin(), found));
}

std::string joinNonEmpty(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " · " + second;
}

// A missing date loses to any date, and equal dates keep what is already there, so an earlier
// layer wins a tie.
bool later(Date date, const std::optional<Date>& than) {
    return !than || date > *than;
}

// `t` must already have passed through `orderingThreshold`; `visible` is used only for the
// provider rows.
UsageReport buildReport(const std::string& source, const std::vector<AgentEvent>& group,
                        const std::set<std::string>& visible, const UsageInputs& in, int t) {
    UsageReport report;
    report.id = source;
    const Date now = in.now;

    // Log quota: the newest session that reported windows; the earlier one wins a tie.
    std::vector<WindowLimit> chosen;
    report.origin = UsageOrigin::log;
    const AgentEvent* quotaSession = nullptr;
    Date quotaTime = 0;
    for (const AgentEvent& session : group) {
        if (session.quota.empty()) continue;
        // A session that gives no separate date for its quota is judged by its own date.
        Date time = session.quotaDate.value_or(session.date);
        if (!quotaSession || time > quotaTime) {
            quotaSession = &session;
            quotaTime = time;
        }
    }
    if (quotaSession) {
        chosen = quotaSession->quota;
        report.updated = quotaTime;
    }

    // Context: the newest session with one.
    const AgentEvent* contextSession = nullptr;
    for (const AgentEvent& session : group)
        if (session.context && (!contextSession || session.date > contextSession->date))
            contextSession = &session;
    // This may be another session than the one that gave the quota, which is why context has its
    // own date in the report.
    if (contextSession) {
        report.context = contextSession->context;
        report.contextDate = contextSession->date;
        report.contextSession = contextSession->title.empty()
                                    ? firstGraphemes(contextSession->session, kSessionIdCharacters)
                                    : contextSession->title;
        report.model = joinNonEmpty(contextSession->provider, contextSession->model);
    }

    // The usage snapshot file; quota and context are taken independently.
    const bool claudeCode = source == sources::kClaudeCode;
    if (auto file = in.usageSnapshots.find(source); file != in.usageSnapshots.end()) {
        const UsageSnapshot& snapshot = file->second;
        // A snapshot without windows must not win here, or it would wipe the log's quota with an
        // empty list.
        if (!snapshot.quota.empty() && later(snapshot.date, report.updated)) {
            chosen = snapshot.quota;
            report.updated = snapshot.date;
            report.origin = claudeCode ? UsageOrigin::statusLine : UsageOrigin::localSnapshot;
        }
        if (snapshot.context && later(snapshot.date, report.contextDate)) {
            report.context = snapshot.context;
            report.contextDate = snapshot.date;
            report.model = snapshot.model;
            report.contextSession =
                claudeCode ? "Последний запрос · statusLine" : "Последний запрос";
        }
    }

    // The Codex app server counts only while one of its windows is still running.
    if (source == sources::kCodex && in.codexLimits &&
        later(in.codexLimits->date, report.updated) &&
        std::any_of(in.codexLimits->quota.begin(), in.codexLimits->quota.end(),
                    [&](const WindowLimit& w) { return w.reset > now; })) {
        // The windows are taken whole, ended ones included; the filter further down removes those.
        chosen = in.codexLimits->quota;
        report.updated = in.codexLimits->date;
        report.origin = UsageOrigin::codexAppServer;
    }

    // DeepSeek's failures are about the balance, not about this report's windows.
    const SubscriptionState& plans = in.subscriptions;
    if (source != sources::kHarness)
        if (auto error = plans.errors.find(source); error != plans.errors.end())
            report.issue = error->second;

    // A connected plan replaces whatever the logs and files said, even with nothing yet.
    if (auto endpoint = plans.endpoint(source); endpoint && *endpoint != PlanEndpoint::deepSeek) {
        // With no snapshot yet, `chosen` stays empty and `updated` unset, so figures from the log
        // cannot appear under the plan's name.
        chosen.clear();
        report.updated.reset();
        if (auto snapshot = plans.snapshots.find(source); snapshot != plans.snapshots.end()) {
            chosen = snapshot->second.quota;
            report.updated = snapshot->second.date;
        }
        report.origin = UsageOrigin::plan;
        report.plan = *endpoint;
    }

    // Only plausible, still running windows are shown: 0 and 100 used pass, 101 does not, and a
    // window resetting exactly now is over. `chosen` itself stays unfiltered because the Claude
    // Desktop fallback and the expiry test below need the ended windows too.
    for (const WindowLimit& window : chosen)
        if (window.used >= 0 && window.used <= 100 && window.reset > now && window.minutes >= 0)
            report.quota.push_back(window);
    // `status` takes the front window as the most urgent, so the quota must be sorted before the
    // report is returned.
    sortWindows(report.quota, t);

    // The desktop readings are a last resort, used only when no running window is left. Their date
    // replaces `updated`, so the age test below judges the figures actually shown.
    if (claudeCode && report.quota.empty() && in.claudeDesktop) {
        report.desktop = in.claudeDesktop->available(now, chosen);
        if (!report.desktop.empty()) {
            report.updated = in.claudeDesktop->date;
            report.origin = UsageOrigin::claudeDesktop;
        }
    }

    // A report without figures has nothing that could be stale. An issue marks the figures stale
    // whatever their age, and log figures are also stale when their source has a reading issue.
    // Otherwise age decides: 899 seconds is fresh, 900 is stale.
    if (report.quota.empty() && report.desktop.empty())
        report.stale = false;
    else if (report.issue)
        report.stale = true;
    else if (report.origin == UsageOrigin::log && in.sourceIssues.count(source) > 0)
        report.stale = true;
    else
        report.stale = report.updated && now - *report.updated >= kFreshFor;

    const bool issueExpired = report.issue == SubscriptionIssue::expired;
    // The test for an empty `chosen` is needed because `all_of` is true on an empty range; without
    // it a source that never reported a window would be called expired. When desktop readings are
    // shown, ended windows no longer matter and only an expired plan counts.
    if (!report.desktop.empty() || chosen.empty())
        report.expired = issueExpired;
    else if (std::all_of(chosen.begin(), chosen.end(),
                         [&](const WindowLimit& w) { return w.reset <= now; }))
        report.expired = true;
    else
        report.expired = issueExpired;

    report.providers = ProviderUsage::rows(source, group, visible, plans, now);
    return report;
}

std::string desktopStatus(const std::vector<ClaudeHistory::Reading>& readings) {
    std::string out;
    for (const ClaudeHistory::Reading& reading : readings) {
        if (!out.empty()) out += "  /  ";
        // Any length other than 300 minutes is written as the week.
        out += reading.minutes == 300 ? "5 часов" : "Неделя";
        out += " · " + reading.remaining();
    }
    return out;
}

std::string_view emptyHint(const std::string& id) {
    if (id == sources::kClaudeCode) return "Ждём лимиты от statusLine или Claude Desktop.";
    if (id == sources::kCodex) return "Квота недоступна. Проверьте вход в Codex CLI.";
    if (id == sources::kMiniMax) return "Нужен ключ MiniMax Coding Plan.";
    if (id == sources::kKimi) return "Нужен ключ Kimi Code.";
    if (id == sources::kHarness) return "Harness не передал квоту. Доступен баланс API по ключу.";
    if (id == sources::kOpenCode) return "Лимит зависит от провайдера. Для Go нужен ключ OpenCode.";
    return "Квота не передана.";
}

}  // namespace

// The order of the tests decides which state the user reads. An issue comes first because it also
// makes the figures stale and would otherwise be hidden behind the general stale text. The empty
// test must stay ahead of `front()`, which is undefined on an empty vector.
std::string UsageReport::status() const {
    if (issue) return std::string(message(*issue));
    if (!desktop.empty()) return desktopStatus(desktop);
    if (expired) return "Период закончился. Ждём новые данные.";
    if (quota.empty()) return std::string(emptyHint(id));
    // The first window is the most urgent one.
    const WindowLimit& first = quota.front();
    if (stale) return "Данные устарели";
    if (first.used >= 100) return period(first) + " · лимит исчерпан";
    return period(first) + " · осталось " + balance(first);
}

std::string UsageReport::originText() const {
    switch (origin) {
        case UsageOrigin::log:
            return "Журнал";
        case UsageOrigin::statusLine:
            return "statusLine";
        case UsageOrigin::localSnapshot:
            return "Локальный снимок";
        case UsageOrigin::codexAppServer:
            return "Codex CLI · App Server";
        case UsageOrigin::plan:
            if (plan && *plan == PlanEndpoint::openCodeGo) return "OpenCode Go";
            // An endpoint without a host falls back to the plain "API" below.
            if (plan && !plan->host().empty()) return std::string(plan->host());
            return "API";
        case UsageOrigin::claudeDesktop:
            return "Claude Desktop";
    }
    return "Журнал";
}

// A threshold of 0 or less would flag only full windows, or none; ordering then uses 20, so a
// window at 80 used still moves up.
int orderingThreshold(int threshold) {
    return threshold >= 1 ? threshold : kDefaultThreshold;
}

// With a threshold of 20, windows at 85, 40 and 95 used come out as 95, 85, 40. Unflagged windows
// all get 0.0 in the middle place, so their fill does not count and the earlier reset goes first.
// Equal keys keep their incoming order.
void sortWindows(std::vector<WindowLimit>& windows, int threshold) {
    // As a key: flagged first, then (flagged only) fuller first, then earlier reset.
    auto key = [threshold](const WindowLimit& w) {
        bool isFlagged = flagged(w, threshold);
        return std::make_tuple(isFlagged ? 0 : 1, isFlagged ? -w.used : 0.0, w.reset);
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](const WindowLimit& a, const WindowLimit& b) { return key(a) < key(b); });
}

// Lower numbers come first. A stale report cannot reach 0 however full its windows are: at 95
// used, unpinned and with neither issue nor expiry, it gets 3.
int UsageReport::priority(int threshold, bool pinned) const {
    if (!stale && std::any_of(quota.begin(), quota.end(),
                              [&](const WindowLimit& w) { return flagged(w, threshold); }))
        return 0;
    if (pinned) return 1;
    if (issue || expired) return 2;
    if (!quota.empty() || !desktop.empty()) return 3;
    return 4;
}

std::vector<UsageReport> buildUsageReports(const UsageInputs& in) {
    const int t = orderingThreshold(in.threshold);

    // Enabled top-level sessions, grouped by source in list order.
    std::map<std::string, std::vector<AgentEvent>> groups;
    // Sessions that have a parent are left out, so they supply neither quota nor context nor
    // provider rows.
    for (const AgentEvent& session : in.sessions)
        if (!session.parent && in.disabled.count(session.source) == 0)
            groups[session.source].push_back(session);

    // Built-in sources get a report even without sessions. The removals must follow the
    // insertions, or a paused source with sessions would come back through its group.
    std::set<std::string> ids = AgentEvent::builtInSources();
    for (const auto& [source, group] : groups)
        ids.insert(source);
    for (const std::string& source : in.disabled)
        ids.erase(source);
    for (const std::string& source : in.paused)
        ids.erase(source);
    ids.erase(sources::kClaudeChat);

    const std::vector<AgentEvent> none;
    std::vector<std::pair<UsageReport, std::tuple<int, int, size_t>>> ranked;
    for (const std::string& id : ids) {
        auto group = groups.find(id);
        // `ids` is complete by now, so the provider rows can tell which other cards are in the
        // list.
        UsageReport report =
            buildReport(id, group == groups.end() ? none : group->second, ids, in, t);
        bool pinned = in.pinned.count(id) > 0;
        // Being pinned counts twice: it lifts an otherwise calm report to 1, and among equal
        // priorities it goes first, so a pinned low source (0, 0) precedes an unpinned low one (0,
        // 1). The rank is computed before the report is moved away on the next line.
        auto rank = std::make_tuple(report.priority(t, pinned), pinned ? 0 : 1, sourcePosition(id));
        ranked.emplace_back(std::move(report), rank);
    }
    // Ids are unique, so the id breaks every remaining tie.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        return a.first.id < b.first.id;
    });

    std::vector<UsageReport> out;
    out.reserve(ranked.size());
    for (auto& entry : ranked)
        out.push_back(std::move(entry.first));
    return out;
}

}  // namespace korvane
