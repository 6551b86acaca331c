/*
 * Holds the panel's state behind setters that store a value, mark its field as changed and then
 * run what depends on it: subscription hiding, request release, island activity, the highlighted
 * row. Changed fields gather in one pending set, and a single posted task hands it to the
 * observers. Disk snapshots and hook events meet in `update`, which merges them, writes archive
 * and unread corrections first, then the sessions, and only then raises an alert or a request
 * popup. The request queue, notices, quota warnings and Codex checks call back through the lambdas
 * built in the `...Context` functions, which read the model's current state at each call.
 */
#include "app/model/PanelModel.h"

#include <algorithm>

#include "platform/LibsecretStore.h"
#include "usage/plans/KeychainVault.h"

namespace korvane {

namespace {

// An injected monitor wins, and then no vault or keyring store is made. Nothing is moved out of
// `d`, because the constructor still reads its scheduler, clock, defaults and `codexRead` after
// this call.
std::shared_ptr<SubscriptionMonitor> makeSubscriptions(PanelModel::Dependencies& d) {
    if (d.subscriptions) return d.subscriptions;
    auto vault = std::make_shared<KeychainVault>(std::string(KeychainVault::kService),
                                                 std::make_unique<LibsecretStore>(), d.scheduler);
    return SubscriptionMonitor::create(d.scheduler, d.clock, d.defaults, std::move(vault),
                                       d.planTransport);
}

// The elements of `a` that are not in `b`: {x, y, z} against {y} gives {x, z}.
// `std::set_difference` needs both ranges sorted, which a set guarantees, and its output arrives
// in order, so inserting at the end is cheap.
std::set<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new field
// without a name here. The views refer to string literals and never dangle; a value outside the
// enum gives an empty one.
std::string_view fieldName(PanelField field) {
    switch (field) {
        case PanelField::presentationMode:
            return "presentationMode";
        case PanelField::indicator:
            return "indicator";
        case PanelField::tab:
            return "tab";
        case PanelField::pinned:
            return "pinned";
        case PanelField::focusSearch:
            return "focusSearch";
        case PanelField::note:
            return "note";
        case PanelField::displayTime:
            return "displayTime";
        case PanelField::shortcutUnavailable:
            return "shortcutUnavailable";
        case PanelField::runningClients:
            return "runningClients";
        case PanelField::installedClients:
            return "installedClients";
        case PanelField::relayAvailable:
            return "relayAvailable";
        case PanelField::diagnostics:
            return "diagnostics";
        case PanelField::showArchive:
            return "showArchive";
        case PanelField::filter:
            return "filter";
        case PanelField::highlighted:
            return "highlighted";
        case PanelField::loadingSessions:
            return "loadingSessions";
        case PanelField::recentExpanded:
            return "recentExpanded";
        case PanelField::searchText:
            return "searchText";
        case PanelField::island:
            return "island";
        case PanelField::islandStyle:
            return "islandStyle";
        case PanelField::usePointerScreen:
            return "usePointerScreen";
        case PanelField::shortcut:
            return "shortcut";
        case PanelField::alerts:
            return "alerts";
        case PanelField::acceptsRequests:
            return "acceptsRequests";
        case PanelField::requestPopups:
            return "requestPopups";
        case PanelField::notice:
            return "notice";
        case PanelField::requests:
            return "requests";
        case PanelField::codexLimits:
            return "codexLimits";
        case PanelField::sessions:
            return "sessions";
        case PanelField::claudeDesktop:
            return "claudeDesktop";
        case PanelField::usageSnapshots:
            return "usageSnapshots";
        case PanelField::subscriptions:
            return "subscriptions";
        case PanelField::pinnedSubscriptions:
            return "pinnedSubscriptions";
        case PanelField::quotaThreshold:
            return "quotaThreshold";
        case PanelField::archiveDates:
            return "archiveDates";
        case PanelField::unread:
            return "unread";
        case PanelField::disabled:
            return "disabled";
        case PanelField::paused:
            return "paused";
        case PanelField::sourceIssues:
            return "sourceIssues";
    }
    return "";
}

// Members are built in the order the header declares them, whatever this list says. The contexts
// capture `this` while later members do not exist yet, so a part must not call its context from
// its own constructor if the answer needs a member declared after it.
PanelModel::PanelModel(Dependencies d)
    : m_scheduler(d.scheduler),
      m_clock(d.clock),
      m_settings(PanelSettings::load(d.defaults)),
      m_displayTime(d.clock.now()),
      m_subscriptions(makeSubscriptions(d)),
      m_notices(d.scheduler, noticesContext()),
      m_quotaWarnings(d.defaults, d.clock, quotaContext()),
      m_queue(d.scheduler, d.clock, queueContext()),
      m_codexChecks(d.clock,
                    d.codexRead ? d.codexRead : CodexLimitChecks::appServer(d.scheduler, d.clock),
                    codexContext()) {
    // The settings were read and their corrections written in one batch; what their
    // assignments set off follows, with every old value at its default.
    for (const std::string& source : m_settings.disabled())
        m_subscriptions->setHidden(SubscriptionMonitor::Hidden::yes, source);
    for (const std::string& source : m_settings.paused())
        m_subscriptions->setPaused(SubscriptionMonitor::Paused::yes, source);
    // This and the next two calls stand in the body because they reach the queue and the quota
    // warnings, which are among the last members to be built.
    if (!m_settings.acceptsRequests()) releaseAll();
    concealRequest();
    m_quotaWarnings.thresholdChanged(m_clock.now());

    // The monitor is shared and may outlive the model, so the raw `this` is used only after the
    // lifeline's watch says the model is still there. A new snapshot can move a quota past the
    // threshold, hence the evaluation at once.
    m_subscriptions->setOnSnapshot([this, watch = m_lifeline.watch()] {
        if (!watch.ended()) evaluateQuotas(m_clock.now());
    });
    // The monitor announces before it changes; the forwarded change is posted, so the
    // model's observers run after the monitor's state is in place.
    m_subscriptionChanges = m_subscriptions->addObserver([this, watch = m_lifeline.watch()] {
        if (!watch.ended()) publish(PanelField::subscriptions);
    });
}

// Another owner may keep the monitor alive after this, so both hooks are taken off it before any
// member of the model is destroyed.
PanelModel::~PanelModel() {
    m_subscriptions->removeObserver(m_subscriptionChanges);
    m_subscriptions->setOnSnapshot(nullptr);
}

// MARK: notification

PanelModel::ObserverId PanelModel::addObserver(std::function<void(const Changes&)> changed) {
    // Ids start at 1 and are not reused after a removal. The map is ordered by id, so observers
    // are called in the order they were added.
    const ObserverId id = ++m_nextObserver;
    m_observers.emplace(id, std::move(changed));
    return id;
}

void PanelModel::removeObserver(ObserverId id) {
    m_observers.erase(id);
}

// Only the first field of a batch posts a task; later ones join the set. Publishing `tab`, then
// `note`, then `tab` again posts once and announces {tab, note}. This depends on `notifyObservers`
// emptying the set, since a set left filled would stop all further posts.
void PanelModel::publish(PanelField field) {
    const bool first = m_pending.empty();
    m_pending.insert(field);
    if (!first) return;
    m_lifeline.watch().post(m_scheduler, [this] { notifyObservers(); });
}

void PanelModel::notifyObservers() {
    Changes changes = std::move(m_pending);
    // A moved-from set has no guaranteed content, so it is cleared explicitly. It must be empty
    // before the observers run: a field published by one of them then starts a new batch with its
    // own task.
    m_pending.clear();
    if (changes.empty()) return;
    // The functions are copied first, so an observer may add or remove observers without breaking
    // the loop. One removed during the round is still called in that round, and one added waits
    // for the next.
    std::vector<std::function<void(const Changes&)>> observers;
    for (const auto& [id, observer] : m_observers)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(changes);
}

// MARK: settings

void PanelModel::setAlerts(bool value) {
    // Stored and published without comparing, so observers can hear of a field that kept its
    // value.
    m_settings.setAlerts(value);
    publish(PanelField::alerts);
}

void PanelModel::setAcceptsRequests(bool value) {
    // The release comes before the setting changes, so whatever the queue asks through its context
    // meanwhile still gets the value from before this call.
    if (!value) releaseAll();
    m_settings.setAcceptsRequests(value);
    publish(PanelField::acceptsRequests);
}

void PanelModel::setRequestPopups(bool value) {
    m_settings.setRequestPopups(value);
    publish(PanelField::requestPopups);
}

void PanelModel::setIsland(bool value) {
    m_settings.setIsland(value);
    publish(PanelField::island);
}

void PanelModel::setIslandStyle(IslandStyle value) {
    m_settings.setIslandStyle(value);
    publish(PanelField::islandStyle);
    // Called directly within this call, unlike the observers, which wait for the posted task. The
    // style is already stored by then, so the callback can read it from the settings.
    if (onPlacement) onPlacement();
}

void PanelModel::setUsePointerScreen(bool value) {
    m_settings.setUsePointerScreen(value);
    publish(PanelField::usePointerScreen);
}

void PanelModel::setShortcut(PanelShortcut value) {
    // Copied before the assignment overwrites it. The field is published in either case, but the
    // callback runs only when the shortcut really differs.
    const PanelShortcut previous = m_settings.shortcut();
    m_settings.setShortcut(value);
    publish(PanelField::shortcut);
    if (value != previous && onShortcutChanged) onShortcutChanged();
}

void PanelModel::setPresentationMode(bool value) {
    // A request is concealed on entering and on leaving the mode. Entering also empties the
    // search, which drops the highlight because no search terms remain. Both happen while the
    // setting still has its old value.
    concealRequest();
    if (value) setSearchText("");
    m_settings.setPresentationMode(value);
    publish(PanelField::presentationMode);
}

void PanelModel::setPinnedSubscriptions(std::set<std::string> value) {
    m_settings.setPinnedSubscriptions(std::move(value));
    publish(PanelField::pinnedSubscriptions);
}

void PanelModel::setQuotaThreshold(int64_t value) {
    m_settings.setQuotaThreshold(value);
    publish(PanelField::quotaThreshold);
    // The warnings read the threshold back through their context, so the new value has to be
    // stored before this call.
    m_quotaWarnings.thresholdChanged(m_clock.now());
}

void PanelModel::setDisabled(std::set<std::string> value) {
    // Copied, and both differences taken, before `value` is moved into the settings. With {a, b}
    // before and {b, c} now, c is hidden and a is shown again, while b causes no call to the
    // monitor.
    const std::set<std::string> previous = m_settings.disabled();
    const std::set<std::string> added = difference(value, previous);
    const std::set<std::string> removed = difference(previous, value);
    m_settings.setDisabled(std::move(value));
    publish(PanelField::disabled);
    const auto& disabled = m_settings.disabled();
    for (const std::string& source : added)
        m_subscriptions->setHidden(SubscriptionMonitor::Hidden::yes, source);
    for (const std::string& source : removed)
        m_subscriptions->setHidden(SubscriptionMonitor::Hidden::no, source);
    if (added.contains(sources::kCodex)) stopCodexLimits();
    // `enabled()` already drops the sessions of a disabled source, so a filter left on one would
    // show an empty list.
    if (m_filter && disabled.contains(*m_filter)) setFilter(std::nullopt);
    for (const AgentEvent& session : sessions())
        if (disabled.contains(session.source)) dismissRequests(session.id());
    // Disabling or enabling a source changes both the island's activity and the rows on show, so
    // both are worked out again from the stored set.
    updateActivity();
    keepSelection();
}

void PanelModel::setUnread(std::set<std::string> value) {
    m_settings.setUnread(std::move(value));
    publish(PanelField::unread);
    // Unread marks count towards the activity but not towards which rows `visible()` returns, so
    // the highlight needs no check here.
    updateActivity();
}

void PanelModel::setArchiveDates(std::map<std::string, double> value) {
    m_settings.setArchiveDates(std::move(value));
    publish(PanelField::archiveDates);
    updateActivity();
    // Archiving moves a session between the normal list and the archive, so the highlighted row
    // may have just left the list.
    keepSelection();
}

// MARK: session update

void PanelModel::update(std::vector<AgentEvent> disk, std::optional<AgentEvent> interactive) {
    // One reading of the clock serves the merge and the quota evaluation, so both judge by the
    // same moment.
    const Date now = m_clock.now();
    SessionUpdateInputs inputs{
        .paused = m_settings.paused(),
        .disabled = m_settings.disabled(),
        .sourceIssues = m_sourceIssues,
        .archiveDates = m_settings.archiveDates(),
        .unread = m_settings.unread(),
        .hasRequest = [this](const std::string& key) { return hasRequest(key); },
        .dismissRequests = [this](const std::string& key) { dismissRequests(key); },
        .now = now,
    };
    // The merge reads the settings as they stand and can dismiss requests through the callback.
    // `m_resuming` carries the sources that `setPaused` has switched back on. The pointer to
    // `interactive` refers to this function's own parameter, so it is valid for the whole call.
    SessionUpdate result =
        m_list.update(std::move(disk), interactive ? &*interactive : nullptr, inputs, m_resuming);
    // The first update ends the loading state, even one started by a hook event rather than a disk
    // snapshot, and nothing in the model sets it again.
    if (m_loadingSessions) {
        m_loadingSessions = false;
        publish(PanelField::loadingSessions);
    }
    // An empty optional in the result means that part is left alone. Archive dates and unread
    // marks go in before the sessions, so the activity and the highlight worked out in
    // `sessionsDidSet` see the corrected settings together with the new list.
    if (result.archiveDates) setArchiveDates(std::move(*result.archiveDates));
    if (result.unread) setUnread(std::move(*result.unread));
    if (result.sessions) {
        sessionsDidSet(std::move(*result.sessions));
        // Usage reports are built from the sessions too, so a new list can change which quotas are
        // low.
        evaluateQuotas(now);
    }
    // Last, after every field is in place; never both.
    if (!interactive) {
        // A session with a request in the queue gets no alert, as the request already asks for
        // attention.
        if (result.candidate && m_settings.alerts() && !hasRequest(result.candidate->id()) &&
            onAlert)
            onAlert(*result.candidate);
    } else if (m_settings.requestPopups() && hasRequest(interactive->id()) && onRequest) {
        // The queue is asked again at this point, because the merge above may have dismissed the
        // request this event brought.
        onRequest();
    }
}

void PanelModel::accept(const Incoming& message, Deliver deliver) {
    m_queue.accept(message, std::move(deliver));
}

void PanelModel::record(const AgentEvent& event, Interactive interactive) {
    // Kept under the session's id, so a newer hook event replaces the older one. The merge then
    // runs over a copy of the last disk list, without waiting for a new snapshot.
    m_list.recent()[event.id()] = event;
    update(m_list.disk(),
           interactive == Interactive::yes ? std::optional<AgentEvent>(event) : std::nullopt);
}

void PanelModel::settle(const std::string& owner) {
    // Does nothing when the session has no hook event or that event is not waiting, so a second
    // call for the same owner has no effect.
    auto hook = m_list.recent().find(owner);
    if (hook == m_list.recent().end() || hook->second.phase != Phase::waiting) return;
    hook->second.phase = Phase::idle;
    hook->second.detail.clear();
    std::set<std::string> unread = m_settings.unread();
    unread.erase(owner);
    // The mark is cleared before the update below, because the merge takes the unread set from the
    // settings.
    setUnread(std::move(unread));
    update(m_list.disk());
}

void PanelModel::requestsChanged() {
    publish(PanelField::requests);
    // The indicator only knows whether some request is waiting. Going from one prompt to two
    // publishes `requests` alone; going from one to none publishes `indicator` as well.
    const bool waiting = !m_queue.prompts().empty();
    if (waiting != m_indicator.hasRequest()) {
        m_indicator.setHasRequest(waiting);
        publish(PanelField::indicator);
    }
}

void PanelModel::sessionsDidSet(std::vector<AgentEvent> sessions) {
    // The order matters: the search has to know the new sessions before `keepSelection` asks which
    // rows match, and the list must be in place before either of them reads it.
    m_list.setSessions(std::move(sessions));
    publish(PanelField::sessions);
    m_search.update(m_list.sessions());
    updateActivity();
    keepSelection();
}

void PanelModel::updateActivity() {
    SessionActivity now = sessionActivity(sessions(), m_settings.disabled(),
                                          m_settings.archiveDates(), m_settings.unread());
    m_activeSources = std::move(now.activeSources);
    // Compared first, so a recalculation that ends in the same activity announces nothing for the
    // indicator.
    if (now.activity != m_indicator.activity()) {
        m_indicator.setActivity(now.activity);
        publish(PanelField::indicator);
    }
}

std::vector<AgentEvent> PanelModel::children(const AgentEvent& session) const {
    // Returns a copy, empty when the session has no children.
    auto it = m_list.childrenByParent().find(session.id());
    return it == m_list.childrenByParent().end() ? std::vector<AgentEvent>{} : it->second;
}

// MARK: what the list shows

std::vector<AgentEvent> PanelModel::enabled() const {
    // Sessions with a parent are left out of the list; `children()` gives them for a row.
    std::vector<AgentEvent> out;
    for (const AgentEvent& session : sessions())
        if (!session.parent && !m_settings.disabled().contains(session.source))
            out.push_back(session);
    return out;
}

std::vector<AgentEvent> PanelModel::visible() const {
    std::vector<AgentEvent> out;
    // The vector from `enabled()` is a temporary that lives until the loop ends, so its elements
    // can be moved out instead of copied. Their order is kept.
    for (AgentEvent& session : enabled()) {
        // Skips the session when the two sides differ: an archived one in the normal list (true,
        // false) and an unarchived one in the archive (false, true).
        if (m_settings.archiveDates().contains(session.id()) != m_showArchive) continue;
        if (m_filter && *m_filter != session.source) continue;
        if (!m_search.matches(session)) continue;
        out.push_back(std::move(session));
    }
    return out;
}

SessionGroups PanelModel::groups() const {
    // Everything is shown during a search, in the archive, or under the Claude chat filter.
    // Elsewhere the grouping decides.
    const bool showAll = !m_search.terms().empty() || m_showArchive ||
                         (m_filter && *m_filter == sources::kClaudeChat);
    return SessionGroups(visible(), m_recentExpanded, showAll ? ShowAll::yes : ShowAll::no);
}

std::vector<AgentEvent> PanelModel::keyboardRows() const {
    SessionGroups g = groups();
    std::vector<AgentEvent> rows = g.matches();
    // With the recent group closed, only the first `activeCount()` rows can be reached by
    // keyboard: of 7 matches with 3 active, rows 0 to 2 remain. This relies on `matches()` listing
    // the active sessions first.
    if (!g.recentOpen()) rows.resize(static_cast<size_t>(g.activeCount()));
    return rows;
}

void PanelModel::setSearchText(std::string value) {
    m_searchText = std::move(value);
    publish(PanelField::searchText);
    // The query must be set before the selection is reset, since the reset reads the terms and
    // matches that come from it.
    m_search.setQuery(m_searchText, sessions());
    resetSelection();
}

void PanelModel::setFilter(std::optional<std::string> value) {
    // Compared before the move. Setting the same filter again publishes the field but leaves the
    // highlight where it is.
    const bool changed = value != m_filter;
    m_filter = std::move(value);
    publish(PanelField::filter);
    if (changed) resetSelection();
}

void PanelModel::setShowArchive(bool value) {
    const bool changed = value != m_showArchive;
    m_showArchive = value;
    publish(PanelField::showArchive);
    if (changed) resetSelection();
}

void PanelModel::setRecentExpanded(std::optional<bool> value) {
    m_recentExpanded = value;
    publish(PanelField::recentExpanded);
    // Closing the group can take the highlighted row out of the keyboard's reach.
    keepSelection();
}

void PanelModel::setTab(PanelTab value) {
    m_tab = value;
    publish(PanelField::tab);
}

void PanelModel::setFocusSearch(bool value) {
    m_focusSearch = value;
    publish(PanelField::focusSearch);
}

void PanelModel::setPinned(bool value) {
    m_pinned = value;
    publish(PanelField::pinned);
}

// Only clearing falls back to the relay's text; a note with a value is shown as given, even while
// the relay is unavailable.
void PanelModel::setNote(std::optional<std::string> value) {
    // The relay's note follows the relay's state, not the last hide of the panel.
    if (!value && !m_relayAvailable) value = std::string(kRelayUnavailableNote);
    m_note = std::move(value);
    publish(PanelField::note);
}

void PanelModel::setDisplayTime(Date value) {
    m_displayTime = value;
    publish(PanelField::displayTime);
}

void PanelModel::setShortcutUnavailable(bool value) {
    m_shortcutUnavailable = value;
    publish(PanelField::shortcutUnavailable);
}

void PanelModel::setGlobalKeysUnsupported(bool value) {
    m_globalKeysUnsupported = value;
    publish(PanelField::shortcutUnavailable);
}

void PanelModel::setRunningClients(std::set<std::string> value) {
    m_runningClients = std::move(value);
    publish(PanelField::runningClients);
}

void PanelModel::setInstalledClients(std::set<std::string> value) {
    m_installedClients = std::move(value);
    publish(PanelField::installedClients);
}

void PanelModel::setRelayAvailable(bool value) {
    // Stored before `setNote` is called, because `setNote` reads this flag. Were it still false on
    // recovery, clearing the note would put the relay's text straight back.
    m_relayAvailable = value;
    publish(PanelField::relayAvailable);
    if (!value) {
        setNote(std::string(kRelayUnavailableNote));
    } else if (m_note == kRelayUnavailableNote) {
        // Only the relay's own note is cleared on recovery; a different note stays.
        setNote(std::nullopt);
    }
}

std::string_view PanelModel::clientStatus(const std::string& source) const {
    // The namespace is spelled out because the member of the same name hides the free function.
    return korvane::clientStatus(source, m_runningClients, m_installedClients, m_diagnostics);
}

std::string_view PanelModel::approvalStatus(const std::string& source) const {
    // Sources with a request in the queue, each once however many prompts it has. The set is a
    // local, so it lasts for the whole call below.
    std::set<std::string> requestSources;
    for (const auto& prompt : m_queue.prompts())
        requestSources.insert(prompt.source);
    return korvane::approvalStatus(source,
                                   ApprovalState{.paused = m_settings.paused(),
                                                 .disabled = m_settings.disabled(),
                                                 .acceptsRequests = m_settings.acceptsRequests(),
                                                 .relayAvailable = m_relayAvailable,
                                                 .requestSources = requestSources,
                                                 .deliveryChecks = m_queue.deliveryChecks(),
                                                 .diagnostics = m_diagnostics});
}

void PanelModel::setDiagnostics(AgentDiagnostics value) {
    // The two differences together give the sources found on one side only. From {a, b} to {b, c}
    // that is {a, c}, so b keeps its delivery check. They have to be taken before the old value is
    // overwritten.
    std::set<std::string> changed = difference(value.handlers, m_diagnostics.handlers);
    changed.merge(difference(m_diagnostics.handlers, value.handlers));
    m_diagnostics = std::move(value);
    publish(PanelField::diagnostics);
    for (const std::string& source : changed)
        m_queue.forgetDeliveryCheck(source);
}

void PanelModel::setHighlighted(std::optional<std::string> value) {
    m_highlighted = std::move(value);
    publish(PanelField::highlighted);
}

// Keeps the highlight if its row is still reachable. Otherwise a search moves it to the first row,
// and without a search it is dropped: with rows x, y and the highlight on z, it becomes x while
// searching and none when not. On other tabs nothing changes.
void PanelModel::keepSelection() {
    if (m_tab != PanelTab::sessions) return;
    const bool searching = !m_search.terms().empty();
    if (!m_highlighted && !searching) return;
    const std::vector<AgentEvent> rows = keyboardRows();
    if (m_highlighted && std::any_of(rows.begin(), rows.end(),
                                     [&](const AgentEvent& e) { return e.id() == *m_highlighted; }))
        return;
    std::optional<std::string> target;
    if (searching && !rows.empty()) target = rows.front().id();
    // Publishes only for a real change, such as a search without rows whose highlight was already
    // empty staying quiet.
    if (target != m_highlighted) setHighlighted(std::move(target));
}

// Unlike `keepSelection`, this gives up the current highlight even if its row is still shown, does
// not look at the tab, and publishes every time.
void PanelModel::resetSelection() {
    std::optional<std::string> target;
    if (!m_search.terms().empty()) {
        const std::vector<AgentEvent> shown = visible();
        if (!shown.empty()) target = shown.front().id();
    }
    setHighlighted(std::move(target));
}

// MARK: usage inputs

void PanelModel::setUsageSnapshots(std::map<std::string, UsageSnapshot> value) {
    m_usageSnapshots = std::move(value);
    publish(PanelField::usageSnapshots);
    // Fresh usage figures can cross the threshold, so the warnings are evaluated at once instead
    // of at the next session update.
    evaluateQuotas(m_clock.now());
}

void PanelModel::setSourceIssues(std::map<std::string, SourceIssue> value) {
    m_sourceIssues = std::move(value);
    publish(PanelField::sourceIssues);
}

void PanelModel::setClaudeDesktop(std::optional<ClaudeHistory> value) {
    m_claudeDesktop = std::move(value);
    publish(PanelField::claudeDesktop);
}

// Collects the current inputs and builds the reports anew on each call. The caller supplies the
// time, so an evaluation and its reports use the same moment.
std::vector<UsageReport> PanelModel::usageReports(Date now) const {
    UsageInputs inputs;
    inputs.sessions = sessions();
    inputs.disabled = m_settings.disabled();
    inputs.paused = m_settings.paused();
    inputs.usageSnapshots = m_usageSnapshots;
    inputs.codexLimits = m_codexChecks.limits();
    inputs.claudeDesktop = m_claudeDesktop;
    inputs.sourceIssues = m_sourceIssues;
    inputs.subscriptions.snapshots = m_subscriptions->snapshots();
    inputs.subscriptions.errors = m_subscriptions->errors();
    inputs.subscriptions.balance = m_subscriptions->balance();
    // A plan source without an endpoint gets no entry, so `connections` holds only those the
    // monitor can name one for.
    for (const std::string& source : SubscriptionMonitor::planSources())
        if (auto endpoint = m_subscriptions->endpoint(source))
            inputs.subscriptions.connections.emplace(source, *endpoint);
    inputs.pinned = m_settings.pinnedSubscriptions();
    inputs.threshold = m_settings.quotaThreshold();
    inputs.now = now;
    return buildUsageReports(inputs);
}

// MARK: the parts

bool PanelModel::hasRequest(const std::string& key) const {
    const auto& prompts = m_queue.prompts();
    // A prompt's owner is compared with a session id, the same key that the list and the hook
    // events use.
    return std::any_of(prompts.begin(), prompts.end(),
                       [&](const Prompt& p) { return p.owner == key; });
}

void PanelModel::dismissRequests(const std::string& key) {
    m_queue.dismiss(key);
}

void PanelModel::releaseAll() {
    m_queue.releaseAll();
}

void PanelModel::concealRequest() {
    m_queue.conceal();
}

void PanelModel::evaluateQuotas(Date now) {
    m_quotaWarnings.evaluate(now);
}

void PanelModel::stopCodexLimits() {
    m_codexChecks.stop();
}

// The lambdas hold a raw `this`, which is sound because they live in `m_queue`, a member destroyed
// before the settings, the list and the notices they reach.
RequestQueue::Context PanelModel::queueContext() {
    return {
        .paused = [this](const std::string& s) { return m_settings.paused().contains(s); },
        .disabled = [this](const std::string& s) { return m_settings.disabled().contains(s); },
        .acceptsRequests = [this] { return m_settings.acceptsRequests(); },
        .presentationMode = [this] { return m_settings.presentationMode(); },
        .store = [this] { return &m_list.store(); },
        .record = [this](const AgentEvent& e, Interactive i) { record(e, i); },
        .settle = [this](const std::string& owner) { settle(owner); },
        .showNotice = [this](PanelNotice notice) { m_notices.show(std::move(notice)); },
        .onRequestsFinished =
            [this] {
                // Looked up at the time of the call, so the controller may set or replace the
                // callback after the model is built.
                if (onRequestsFinished) onRequestsFinished();
            },
        .changed = [this] { requestsChanged(); },
    };
}

Notices::Context PanelModel::noticesContext() {
    return {
        .cleared = [this] { m_quotaWarnings.present(); },
        .changed = [this] { publish(PanelField::notice); },
    };
}

QuotaWarnings::Context PanelModel::quotaContext() {
    return {
        .usageReports = [this](Date now) { return usageReports(now); },
        .threshold = [this] { return m_settings.quotaThreshold(); },
        .footerBusy = [this] { return m_notices.notice() || !m_queue.prompts().empty(); },
        .showNotice = [this](PanelNotice notice) { m_notices.show(std::move(notice)); },
        .onQuotaWarning =
            [this] {
                if (onQuotaWarning) onQuotaWarning();
            },
    };
}

CodexLimitChecks::Context PanelModel::codexContext() {
    return {
        .codexOff =
            [this] {
                return m_settings.paused().contains(sources::kCodex) ||
                       m_settings.disabled().contains(sources::kCodex);
            },
        .usageReports = [this](Date now) { return usageReports(now); },
        .evaluateQuotas = [this](Date now) { evaluateQuotas(now); },
        .changed = [this] { publish(PanelField::codexLimits); },
    };
}

// MARK: sources, archive and opening sessions

void PanelModel::setPaused(SubscriptionMonitor::Paused paused, const std::string& source) {
    const bool pause = paused == SubscriptionMonitor::Paused::yes;
    // Pausing a source that is already paused, or resuming one that is not, ends here, so
    // `onReadingChanged` hears only real changes.
    if (!AgentEvent::isBuiltIn(source) || pause == m_settings.paused().contains(source)) return;
    m_subscriptions->setPaused(paused, source);
    std::set<std::string> names = m_settings.paused();
    if (!pause) {
        names.erase(source);
        // Resuming brings no sessions back by itself; it notes the source for the next merge and
        // leaves the reading to the callback at the end.
        m_resuming.insert(source);
        m_settings.setPaused(std::move(names));
        publish(PanelField::paused);
    } else {
        names.insert(source);
        // Stored before the clean-up below, because the queue and the merge both ask the settings
        // which sources are paused.
        m_settings.setPaused(std::move(names));
        publish(PanelField::paused);
        m_queue.release(source);
        if (m_filter == source) setFilter(std::nullopt);
        // The hook events go as well as the disk sessions further down; if either were kept, the
        // final update would merge the source's sessions again.
        std::erase_if(m_list.recent(),
                      [&](const auto& entry) { return entry.second.source == source; });
        // Changed through a copy and the setter, so the field is published and the quotas are
        // evaluated without the paused source's snapshot.
        std::map<std::string, UsageSnapshot> usage = m_usageSnapshots;
        usage.erase(source);
        setUsageSnapshots(std::move(usage));
        if (source == sources::kClaudeCode) setClaudeDesktop(std::nullopt);
        if (source == sources::kCodex) stopCodexLimits();
        if (m_sourceIssues.contains(source)) {
            std::map<std::string, SourceIssue> issues = m_sourceIssues;
            issues.erase(source);
            setSourceIssues(std::move(issues));
        }
        std::vector<AgentEvent> disk = m_list.disk();
        std::erase_if(disk, [&](const AgentEvent& e) { return e.source == source; });
        // The last step of pausing: it merges what remains once the hook events and the disk
        // entries of the source are gone.
        update(std::move(disk));
    }
    if (onReadingChanged) onReadingChanged(source);
}

void PanelModel::archive(const AgentEvent& session) {
    const std::string key = session.id();
    std::map<std::string, double> archived = m_settings.archiveDates();
    // `erase` returns 1 when the session was archived, and that removal is the whole un-archiving.
    // At 0 the copy is unchanged and the session is archived below.
    if (archived.erase(key)) {
        setArchiveDates(std::move(archived));
        return;
    }
    // The stored value is the session's own date, not the time of archiving.
    archived[key] = unixFromDate(session.date);
    setArchiveDates(std::move(archived));
    std::set<std::string> unread = m_settings.unread();
    unread.erase(key);
    setUnread(std::move(unread));
}

void PanelModel::select(const AgentEvent& session) {
    std::set<std::string> unread = m_settings.unread();
    unread.erase(session.id());
    setUnread(std::move(unread));
    setHighlighted(session.id());
    // Called last, so the callback finds the session already read and highlighted.
    if (onJump) onJump(session);
}

void PanelModel::activate(const AgentEvent& session) {
    const std::string key = session.id();
    for (const Prompt& p : m_queue.prompts())
        if (p.owner == key) return m_queue.review(p.id);
    select(session);
}

void PanelModel::beginSearch() {
    // Search stays closed while a request is under review, and in presentation mode, which empties
    // the search text on entry.
    if (m_queue.reviewing() || m_settings.presentationMode()) return;
    setTab(PanelTab::sessions);
    setFocusSearch(true);
}

void PanelModel::move(int step) {
    const std::vector<AgentEvent> rows = keyboardRows();
    if (rows.empty()) return;
    const auto count = static_cast<int64_t>(rows.size());
    auto at = std::find_if(rows.begin(), rows.end(),
                           [&](const AgentEvent& e) { return m_highlighted == e.id(); });
    // Without a highlighted row, +1 gives 0, the first row, and -1 stays -1, which wraps to the
    // last.
    const int64_t target =
        at != rows.end() ? (at - rows.begin()) + step : (step > 0 ? step - 1 : step);
    // The remainder keeps the sign of `target` in C++, so the count is added before the second
    // one. With 5 rows, -1 becomes 4 and 5 becomes 0.
    const int64_t position = ((target % count) + count) % count;
    setHighlighted(rows[static_cast<size_t>(position)].id());
}

void PanelModel::openSelection() {
    // A highlight whose row is not among the keyboard rows opens nothing. The rows are a copy, so
    // `activate` may change the list while one of them is in use.
    if (!m_highlighted) return;
    for (const AgentEvent& row : keyboardRows())
        if (row.id() == *m_highlighted) return activate(row);
}

}  // namespace korvane
