#pragma once
// The panel model: the one façade of the running app's state and its one change notifier.
// It holds every setting (through `PanelSettings`), the session list (`SessionList`), the
// search (`SessionSearch`), the island indicator and the usage inputs, and owns the
// subscription monitor's forwarding. The controller feeds it disk snapshots and hook
// messages; the views read it, assign its settings and call its operations.
//
// Notification: every change of a published field is collected and announced once per
// event-loop turn, through a task posted on the `Scheduler`, with the set of fields that
// changed; the subscription monitor's announcements are forwarded the same way, so they
// reach the model's observers after the monitor's state changed. The island indicator has
// observers of its own.
//
// Parts held in fields of their own, each given what it needs of the model as a `Context`:
// the request queue (`RequestQueue`), the footer notice (`Notices`), the low-quota warnings
// (`QuotaWarnings`) and the Codex-limit checks (`CodexLimitChecks`). The model reaches them
// only through the private seams named below (`hasRequest`, `dismissRequests`, `releaseAll`,
// `concealRequest`, `evaluateQuotas`, `stopCodexLimits`) and the accessors.
//
// Ownership: the scheduler, the clock and the defaults store are borrowed and must outlive
// the model; the subscription monitor is shared. Posted tasks hold the model weakly.
// Thread: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/CodexLimitChecks.h"
#include "app/model/IslandIndicator.h"
#include "app/model/Notices.h"
#include "app/model/PanelSettings.h"
#include "app/model/PanelTab.h"
#include "app/model/QuotaWarnings.h"
#include "app/model/RequestQueue.h"
#include "app/model/SessionGroups.h"
#include "app/model/SessionList.h"
#include "app/model/SessionSearch.h"
#include "bridge/AgentDiagnostics.h"
#include "bridge/Incoming.h"
#include "bridge/Prompt.h"
#include "core/AgentEvent.h"
#include "core/MonitorFailure.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HttpClient.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"
#include "usage/ClaudeHistory.h"
#include "usage/UsageReport.h"
#include "usage/UsageSnapshot.h"
#include "usage/plans/SubscriptionMonitor.h"

namespace korvane {

// The published fields, in declaration order.
enum class PanelField {
    presentationMode,
    indicator,
    tab,
    pinned,
    showArchive,
    filter,
    highlighted,
    loadingSessions,
    focusSearch,
    recentExpanded,
    searchText,
    note,
    displayTime,
    island,
    islandStyle,
    usePointerScreen,
    shortcut,
    shortcutUnavailable,
    alerts,
    acceptsRequests,
    requestPopups,
    notice,
    requests,
    sessions,
    claudeDesktop,
    codexLimits,
    usageSnapshots,
    runningClients,
    installedClients,
    relayAvailable,
    diagnostics,
    subscriptions,
    pinnedSubscriptions,
    quotaThreshold,
    archiveDates,
    unread,
    disabled,
    paused,
    sourceIssues,
};
std::string_view fieldName(PanelField field);

// The footer note while the relay could not be started.
inline constexpr std::string_view kRelayUnavailableNote =
    "Канал событий недоступен. Проверьте другой экземпляр.";

class PanelModel {
  public:
    struct Dependencies {
        Scheduler& scheduler;
        const Clock& clock;
        Defaults* defaults = nullptr;  // none: every setting has its default, nothing persists
        // None: the model makes its own monitor on the keyring vault.
        std::shared_ptr<SubscriptionMonitor> subscriptions = {};
        // The plan fetches' transport for a monitor the model makes (the shell's curl client);
        // none: every plan fetch fails as unavailable.
        std::shared_ptr<HttpClient> planTransport = {};
        // The Codex app-server exchange; none: the real one.
        CodexLimitChecks::Read codexRead = {};
    };

    // A hook message's reply: the bytes (empty = no answer) and a completion called once on
    // the main thread, true when the client confirmed delivery.
    using Deliver = std::function<void(std::string bytes, std::function<void(bool)> completion)>;
    using Changes = std::set<PanelField>;
    using ObserverId = uint64_t;

    // Reads the settings (one write of their corrections) and tells the monitor which
    // sources are hidden and paused.
    explicit PanelModel(Dependencies dependencies);
    ~PanelModel();
    PanelModel(const PanelModel&) = delete;
    PanelModel& operator=(const PanelModel&) = delete;

    ObserverId addObserver(std::function<void(const Changes&)> changed);
    void removeObserver(ObserverId id);

    // Callbacks, set by the controller; called on the main thread; unset ones are skipped.
    std::function<void()> onShortcutChanged;
    std::function<void(const AgentEvent&)> onAlert;
    std::function<void()> onRequest;
    std::function<void()> onPlacement;
    // Set for the parts and views that call them.
    std::function<void()> onQuotaWarning;
    std::function<void(const std::string& source)> onReadingChanged;
    std::function<void()> onRequestsFinished;
    std::function<void(const AgentEvent&)> onJump;
    std::function<void()> onHide;
    std::function<void()> onRefresh;

    // Settings.
    const PanelSettings& settings() const { return m_settings; }
    void setAlerts(bool value);
    void setAcceptsRequests(bool value);
    void setRequestPopups(bool value);
    void setIsland(bool value);
    void setIslandStyle(IslandStyle value);
    void setUsePointerScreen(bool value);
    void setShortcut(PanelShortcut value);
    void setPresentationMode(bool value);
    void setPinnedSubscriptions(std::set<std::string> value);
    void setQuotaThreshold(int64_t value);
    void setDisabled(std::set<std::string> value);
    void setUnread(std::set<std::string> value);
    void setArchiveDates(std::map<std::string, double> value);

    // The session list.
    // Merges a disk snapshot with the hook events and publishes what changed; `interactive`
    // is the hook event that brought a request.
    void update(std::vector<AgentEvent> disk, std::optional<AgentEvent> interactive = {});
    // One hook message as the relay hands it over, through the request queue. Every message
    // is answered exactly once.
    void accept(const Incoming& message, Deliver deliver);
    const std::vector<AgentEvent>& sessions() const { return m_list.sessions(); }
    bool loadingSessions() const { return m_loadingSessions; }
    const std::vector<std::string>& activeSources() const { return m_activeSources; }
    const IslandIndicator& indicator() const { return m_indicator; }
    IslandIndicator& indicator() { return m_indicator; }
    std::vector<AgentEvent> children(const AgentEvent& session) const;

    // Sources, archive and opening sessions.
    // Pauses or resumes reading a built-in source; anything else, or no change, does nothing.
    void setPaused(SubscriptionMonitor::Paused paused, const std::string& source);
    // Toggles the session's archive entry; archiving also marks it read.
    void archive(const AgentEvent& session);
    // Opens the session: marks it read, highlights it, and hands it to `onJump`.
    void select(const AgentEvent& session);
    // Reviews the session's first queued request, else opens it.
    void activate(const AgentEvent& session);
    // The keyboard: focus the search field, move the highlight (+1 down, -1 up, wrapping),
    // open the highlighted row.
    void beginSearch();
    void move(int step);
    void openSelection();

    // What the session list shows.
    std::vector<AgentEvent> enabled() const;
    std::vector<AgentEvent> visible() const;
    SessionGroups groups() const;
    std::vector<AgentEvent> keyboardRows() const;
    const std::string& searchText() const { return m_searchText; }
    void setSearchText(std::string value);
    const std::vector<std::string>& searchTerms() const { return m_search.terms(); }
    const std::optional<std::string>& filter() const { return m_filter; }
    void setFilter(std::optional<std::string> value);
    bool showArchive() const { return m_showArchive; }
    void setShowArchive(bool value);
    std::optional<bool> recentExpanded() const { return m_recentExpanded; }
    void setRecentExpanded(std::optional<bool> value);
    const std::optional<std::string>& highlighted() const { return m_highlighted; }
    PanelTab tab() const { return m_tab; }
    void setTab(PanelTab value);
    bool focusSearch() const { return m_focusSearch; }
    void setFocusSearch(bool value);

    // Panel state written by the controller and the views; never persisted.
    bool pinned() const { return m_pinned; }
    void setPinned(bool value);
    // While the relay is unavailable, clearing the note brings its note back.
    const std::optional<std::string>& note() const { return m_note; }
    void setNote(std::optional<std::string> value);
    // The clock of every relative time the views draw; starts at the model's creation.
    Date displayTime() const { return m_displayTime; }
    void setDisplayTime(Date value);
    bool shortcutUnavailable() const { return m_shortcutUnavailable; }
    void setShortcutUnavailable(bool value);
    // No global key can be had in this session at all (Wayland), whichever is chosen; published
    // as `shortcutUnavailable`, whose note it changes.
    bool globalKeysUnsupported() const { return m_globalKeysUnsupported; }
    void setGlobalKeysUnsupported(bool value);
    const std::set<std::string>& runningClients() const { return m_runningClients; }
    void setRunningClients(std::set<std::string> value);
    const std::set<std::string>& installedClients() const { return m_installedClients; }
    void setInstalledClients(std::set<std::string> value);
    bool relayAvailable() const { return m_relayAvailable; }
    // An unavailable relay shows its note (kRelayUnavailableNote) until it is available.
    void setRelayAvailable(bool value);
    const AgentDiagnostics& diagnostics() const { return m_diagnostics; }
    // Sources whose hook handler came or went lose their delivery check.
    void setDiagnostics(AgentDiagnostics value);
    // The two status lines of a source's card in the agents tab, from the model alone.
    std::string_view clientStatus(const std::string& source) const;
    std::string_view approvalStatus(const std::string& source) const;

    // Usage inputs, written by the disk pipeline.
    const std::map<std::string, UsageSnapshot>& usageSnapshots() const { return m_usageSnapshots; }
    void setUsageSnapshots(std::map<std::string, UsageSnapshot> value);
    const std::map<std::string, SourceIssue>& sourceIssues() const { return m_sourceIssues; }
    void setSourceIssues(std::map<std::string, SourceIssue> value);
    const std::optional<ClaudeHistory>& claudeDesktop() const { return m_claudeDesktop; }
    void setClaudeDesktop(std::optional<ClaudeHistory> value);
    std::vector<UsageReport> usageReports(Date now) const;

    SubscriptionMonitor& subscriptions() { return *m_subscriptions; }

    // The parts, for their own operations (answers, review, expiry, notices, Codex reads).
    RequestQueue& requests() { return m_queue; }
    const RequestQueue& requests() const { return m_queue; }
    const std::optional<PanelNotice>& notice() const { return m_notices.notice(); }
    // None clears the footer (and lets a waiting quota warning in).
    void showNotice(std::optional<PanelNotice> notice) { m_notices.show(std::move(notice)); }
    const QuotaWarnings& quotaWarnings() const { return m_quotaWarnings; }
    CodexLimitChecks& codexLimits() { return m_codexChecks; }
    const CodexLimitChecks& codexLimits() const { return m_codexChecks; }

  private:
    void publish(PanelField field);
    void notifyObservers();

    void sessionsDidSet(std::vector<AgentEvent> sessions);
    void updateActivity();
    void keepSelection();
    void resetSelection();
    void setHighlighted(std::optional<std::string> value);

    // Seams of the request queue.
    bool hasRequest(const std::string& key) const;
    void dismissRequests(const std::string& key);
    void releaseAll();
    void concealRequest();
    // Seams of the quota warnings and the Codex-limit checks.
    void evaluateQuotas(Date now);
    void stopCodexLimits();

    // What the parts read and call of the model.
    RequestQueue::Context queueContext();
    Notices::Context noticesContext();
    QuotaWarnings::Context quotaContext();
    CodexLimitChecks::Context codexContext();
    // The request queue keeps a hook event and updates the list.
    void record(const AgentEvent& event, Interactive interactive);
    // The last request of `owner` was answered: its waiting hook event goes idle.
    void settle(const std::string& owner);
    void requestsChanged();

    Scheduler& m_scheduler;
    const Clock& m_clock;
    Lifeline m_lifeline;  // what posted tasks and the monitor's callbacks hold

    std::map<ObserverId, std::function<void(const Changes&)>> m_observers;
    ObserverId m_nextObserver = 0;
    Changes m_pending;  // announced at the end of the turn

    PanelSettings m_settings;
    SessionList m_list;
    SessionSearch m_search;
    IslandIndicator m_indicator;
    std::vector<std::string> m_activeSources;
    std::set<std::string> m_resuming;
    bool m_loadingSessions = true;

    PanelTab m_tab = PanelTab::sessions;
    bool m_showArchive = false;
    std::optional<std::string> m_filter;
    std::optional<std::string> m_highlighted;
    std::optional<bool> m_recentExpanded;
    std::string m_searchText;
    bool m_focusSearch = false;

    bool m_pinned = false;
    std::optional<std::string> m_note;
    Date m_displayTime;
    bool m_shortcutUnavailable = false;
    bool m_globalKeysUnsupported = false;
    std::set<std::string> m_runningClients;
    std::set<std::string> m_installedClients;
    bool m_relayAvailable = true;
    AgentDiagnostics m_diagnostics;

    std::map<std::string, UsageSnapshot> m_usageSnapshots;
    std::map<std::string, SourceIssue> m_sourceIssues;
    std::optional<ClaudeHistory> m_claudeDesktop;

    std::shared_ptr<SubscriptionMonitor> m_subscriptions;
    SubscriptionMonitor::ObserverId m_subscriptionChanges = 0;

    // Last, so that they go first: their tasks end before the state they call into.
    Notices m_notices;
    QuotaWarnings m_quotaWarnings;
    RequestQueue m_queue;
    CodexLimitChecks m_codexChecks;
};

}  // namespace korvane
