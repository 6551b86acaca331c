/*
 * Keeps one keyed connection per plan source and polls it. A typed key or a vault load creates the
 * connection and calls start, which posts a job; runJob fetches, fetched applies the reply, and
 * jobTurnEnded sleeps or ends the job. Late callbacks are sorted out by two counters: the job id
 * tells whether a turn belongs to the running loop, the generation whether the connection is still
 * the one the request was made for. Vault work runs beside this, one load, save or delete per
 * source at a time, guarded by m_vaultBusy.
 */
#include "usage/plans/SubscriptionMonitor.h"

#include <algorithm>
#include <utility>

#include "core/Text.h"
#include "usage/plans/PlanTransport.h"

namespace korvane {

namespace {

// Only an array made wholly of strings counts; anything else reads as empty.
std::set<std::string> readSet(const Defaults* defaults, std::string_view key) {
    std::set<std::string> out;
    if (!defaults) return out;
    auto value = defaults->value(key);
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        if (!element.is_string()) return {};
        out.insert(element.get<std::string>());
    }
    return out;
}

}  // namespace

const std::array<std::string, 4>& SubscriptionMonitor::planSources() {
    static const std::array<std::string, 4> sources = {"MiniMax Code", "Kimi", "OpenCode",
                                                       "DeepSeek Harness"};
    return sources;
}

std::shared_ptr<SubscriptionMonitor> SubscriptionMonitor::create(
    Scheduler& scheduler, const Clock& clock, Defaults* defaults, std::shared_ptr<PlanVault> vault,
    std::shared_ptr<HttpClient> transport) {
    // The constructor is private, so make_shared cannot reach it. A shared owner is required,
    // because the vault callbacks use shared_from_this and polling uses weak_from_this.
    return std::shared_ptr<SubscriptionMonitor>(new SubscriptionMonitor(
        scheduler, clock, defaults, std::move(vault), std::move(transport)));
}

SubscriptionMonitor::SubscriptionMonitor(Scheduler& scheduler, const Clock& clock,
                                         Defaults* defaults, std::shared_ptr<PlanVault> vault,
                                         std::shared_ptr<HttpClient> transport)
    : m_scheduler(scheduler),
      m_clock(clock),
      m_transport(std::move(transport)),
      m_defaults(defaults),
      m_vault(std::move(vault)) {
    // Names that are not plan sources are dropped here and leave the store at the next write of
    // this set. The pending deletions below are kept as read.
    for (const auto& name : readSet(m_defaults, kSavedPlansKey))
        if (std::find(planSources().begin(), planSources().end(), name) != planSources().end())
            m_saved.insert(name);
    m_pendingDeletion = readSet(m_defaults, kPendingDeletionKey);
}

SubscriptionMonitor::~SubscriptionMonitor() = default;

SubscriptionMonitor::ObserverId SubscriptionMonitor::addObserver(std::function<void()> willChange) {
    // Ids count up from 1 and are not reused, so an old id cannot remove a later observer.
    ObserverId id = ++m_nextObserver;
    m_observers.emplace(id, std::move(willChange));
    return id;
}

void SubscriptionMonitor::removeObserver(ObserverId id) {
    m_observers.erase(id);
}

// MARK: operations

void SubscriptionMonitor::restoreSaved() {
    // A copy: a restore that finds no item removes the source from `saved`.
    auto sources = m_saved;
    for (const auto& source : sources)
        restore(source, Interaction::forbidden);
}

void SubscriptionMonitor::refresh() {
    std::vector<std::string> sources;
    // A source with a fetch under way is skipped, because start would replace its job and the
    // reply on its way would then be discarded.
    for (const auto& [source, connection] : m_connections)
        if (!m_refreshing.count(source)) sources.push_back(source);
    for (const auto& source : sources)
        start(source);
}

void SubscriptionMonitor::retry(const std::string& source) {
    if (m_connections.count(source) && !m_refreshing.count(source)) start(source);
}

std::optional<PlanEndpoint> SubscriptionMonitor::endpoint(const std::string& source) const {
    auto it = m_connections.find(source);
    if (it == m_connections.end()) return std::nullopt;
    return it->second.plan.endpoint;
}

void SubscriptionMonitor::setPaused(Paused paused, const std::string& source) {
    if (paused == Paused::yes) {
        m_paused.insert(source);
        // Only the polling ends. The connection, its last snapshot and its error stay, so resuming
        // needs no vault access.
        m_jobs.erase(source);
        erasePublished(m_refreshing, source);
        // A fetch already on its way must not count any more.
        auto it = m_connections.find(source);
        if (it != m_connections.end()) it->second.generation = ++m_nextGeneration;
        return;
    }
    // Resuming a source that was not paused does nothing, so it cannot replace a running job.
    if (!m_paused.erase(source)) return;
    // The connection can be missing when the pause came before a restore had finished, since
    // loaded does not connect a paused source.
    if (m_connections.count(source))
        start(source);
    else
        restore(source, Interaction::forbidden);
}

void SubscriptionMonitor::setHidden(Hidden hidden, const std::string& source) {
    if (hidden == Hidden::yes) {
        m_hidden.insert(source);
        // This erases the connection, so a key that has not reached the vault must be typed again
        // after unhiding.
        stop(source);
    } else {
        m_hidden.erase(source);
        restore(source, Interaction::forbidden);
    }
}

void SubscriptionMonitor::connect(PlanEndpoint endpoint, std::string_view key, Remember remember) {
    std::string source(endpoint.source());
    if (m_vaultBusy.count(source) || m_saved.count(source) || m_hidden.count(source)) return;
    SavedPlan plan{endpoint, std::string(trimmedWhiteSpace(key))};
    if (!plan.valid()) {
        setError(source, SubscriptionIssue::invalidKey);
        return;
    }
    // Must come before the insert, since it erases the source's connection. It also clears the
    // figures and errors left by the previous key.
    stop(source);
    m_connections.insert_or_assign(
        source, PlanConnection{std::move(plan), remember == Remember::yes, ++m_nextGeneration});
    start(source);
}

void SubscriptionMonitor::disconnect(const std::string& source) {
    if (m_vaultBusy.count(source)) return;
    stop(source);
    // Without a saved plan the vault has nothing to delete, and stopping was all the work.
    if (!m_saved.count(source)) return;
    // Recorded before the delete starts: a crash or a failure leaves the item marked.
    m_pendingDeletion.insert(source);
    writeSet(kPendingDeletionKey, m_pendingDeletion);
    // From here until removed() answers, connect and a second disconnect for this source are
    // ignored.
    insertPublished(m_vaultBusy, source);
    m_vault->remove(source, [self = shared_from_this(), source](Expected<void, VaultFailure> r) {
        self->removed(source, std::move(r));
    });
}

void SubscriptionMonitor::removed(const std::string& source, Expected<void, VaultFailure> result) {
    if (result) {
        // If the process ends between the two writes, the source is still listed as saved but no
        // longer marked; the next restore finds no item and drops it.
        m_pendingDeletion.erase(source);
        writeSet(kPendingDeletionKey, m_pendingDeletion);
        eraseSaved(source);
        // A restore asked for during the delete said the key stayed; it did not.
        erasePublished(m_vaultErrors, source);
    } else {
        // The deletion mark and the saved entry both stay, so disconnect can be tried again, while
        // restore refuses to bring the source back.
        setVaultError(source, kMessageDeleteFailed);
    }
    erasePublished(m_vaultBusy, source);
}

void SubscriptionMonitor::restore(const std::string& source, Interaction interaction) {
    // Checked first, so a key whose deletion was asked for but not completed is not put back into
    // use.
    if (m_pendingDeletion.count(source)) {
        setVaultError(source, kMessageDeleteFailed);
        return;
    }
    if (!m_saved.count(source) || m_connections.count(source) || m_paused.count(source) ||
        m_hidden.count(source))
        return;
    // The insert doubles as a lock: false means a vault job is already running for the source, and
    // this request is dropped, not queued.
    if (!insertPublished(m_vaultBusy, source)) return;
    m_vault->load(
        source, interaction,
        [self = shared_from_this(), source](Expected<std::optional<SavedPlan>, VaultFailure> r) {
            self->loaded(source, std::move(r));
        });
}

void SubscriptionMonitor::loaded(const std::string& source,
                                 Expected<std::optional<SavedPlan>, VaultFailure> result) {
    // An empty success means the item is gone, so the source stops being saved. A failure, a plan
    // belonging to another source or an unusable key only records an error; the source stays saved
    // and a later restore can try again.
    if (result && !result->has_value()) {
        eraseSaved(source);
        setVaultError(source, kMessageNotFound);
    } else if (!result || (*result)->endpoint.source() != source || !(*result)->valid()) {
        setVaultError(source, kMessageNoAccess);
    } else if (!m_hidden.count(source) && !m_paused.count(source)) {
        // If the source was hidden or paused during the load, this branch is skipped and the plan
        // is dropped; unhiding or resuming loads it again.
        erasePublished(m_vaultErrors, source);
        // `remember` is false because the plan has just come from the vault and needs no save.
        m_connections.insert_or_assign(source, PlanConnection{**result, false, ++m_nextGeneration});
        start(source);
    }
    erasePublished(m_vaultBusy, source);
}

void SubscriptionMonitor::persist(const SavedPlan& plan) {
    std::string source(plan.endpoint.source());
    if (!insertPublished(m_vaultBusy, source)) return;
    m_vault->save(plan, [self = shared_from_this(), source](Expected<void, VaultFailure> r) {
        self->persisted(source, std::move(r));
    });
}

void SubscriptionMonitor::persisted(const std::string& source,
                                    Expected<void, VaultFailure> result) {
    if (result) {
        insertSaved(source);
        erasePublished(m_vaultErrors, source);
    } else {
        // The connection keeps running with its key in memory. `remember` was cleared before the
        // save, so later fetches do not try it again.
        setVaultError(source, kMessageSaveFailed);
    }
    erasePublished(m_vaultBusy, source);
    // The connection went while the save ran (a rejection, a hide): the saved plan is what
    // the source comes back from.
    if (m_saved.count(source) && !m_connections.count(source))
        restore(source, Interaction::forbidden);
}

// MARK: polling

void SubscriptionMonitor::start(const std::string& source) {
    if (m_paused.count(source) || m_hidden.count(source)) return;
    m_jobs.erase(source);
    uint64_t id = ++m_nextJob;
    m_jobs[source] = Job{id, {}};
    std::weak_ptr<SubscriptionMonitor> weak = weak_from_this();
    // Posted instead of called, so the caller can finish its own changes first; loaded, for one,
    // clears its busy mark after start.
    m_scheduler.post([weak, source, id] {
        if (auto self = weak.lock()) self->runJob(source, id);
    });
}

void SubscriptionMonitor::stop(const std::string& source) {
    // Ends the connection and clears what it published. The saved entry and the paused, hidden and
    // busy marks are left alone, and a running vault job goes on.
    m_jobs.erase(source);
    m_connections.erase(source);
    erasePublished(m_snapshots, source);
    // The balance is a single value, not keyed by source, so stopping another source must not
    // clear it.
    if (source == PlanEndpoint(PlanEndpoint::deepSeek).source()) setBalance(std::nullopt);
    erasePublished(m_refreshing, source);
    erasePublished(m_errors, source);
    erasePublished(m_vaultErrors, source);
}

bool SubscriptionMonitor::jobActive(const std::string& source, uint64_t job) const {
    auto it = m_jobs.find(source);
    // When start replaces job 4 by job 5, a wake-up or reply of job 4 gets false here and ends
    // without touching the new loop.
    return it != m_jobs.end() && it->second.id == job;
}

void SubscriptionMonitor::runJob(const std::string& source, uint64_t job) {
    if (!jobActive(source, job)) return;
    fetch(source, job);
}

void SubscriptionMonitor::jobTurnEnded(const std::string& source, uint64_t job, bool goOn) {
    if (!jobActive(source, job)) return;
    if (!goOn) {
        m_jobs.erase(source);
        return;
    }
    std::weak_ptr<SubscriptionMonitor> weak = weak_from_this();
    // The interval counts from the end of the fetch: after one that took 12 seconds, the next
    // begins about 312 seconds after the previous start. A wake-up that outlives its job is
    // stopped by the check in runJob.
    m_jobs[source].sleep = m_scheduler.after(kPollInterval, [weak, source, job] {
        if (auto self = weak.lock()) self->runJob(source, job);
    });
}

bool SubscriptionMonitor::current(const std::string& source, const PlanConnection& copy) const {
    auto it = m_connections.find(source);
    // Generations are compared, not keys: reconnecting with the same key or pausing takes a new
    // number, so a reply requested earlier no longer matches.
    return it != m_connections.end() && it->second.generation == copy.generation;
}

void SubscriptionMonitor::fetch(const std::string& source, uint64_t job) {
    if (m_paused.count(source)) return jobTurnEnded(source, job, false);
    auto it = m_connections.find(source);
    if (it == m_connections.end()) return jobTurnEnded(source, job, false);
    // The copy holds the generation as it is now, for comparison when the reply arrives, and stays
    // valid if the map entry goes meanwhile.
    PlanConnection copy = it->second;
    insertPublished(m_refreshing, source);

    HttpClient* client = m_transport.get();
    // A missing client takes the ordinary reply path, so the refreshing mark is cleared and the
    // next poll is still scheduled.
    if (!client) return fetched(source, job, copy, fail(HttpFailure::other));
    std::weak_ptr<SubscriptionMonitor> weak = weak_from_this();
    client->get(planRequest(copy.plan.endpoint, copy.plan.key),
                [weak, source, job, copy](HttpResult result) {
                    if (auto self = weak.lock())
                        self->fetched(source, job, copy, std::move(result));
                });
}

void SubscriptionMonitor::fetched(const std::string& source, uint64_t job,
                                  const PlanConnection& copy, HttpResult result) {
    bool goOn = false;
    // The reply counts only if both its job and its connection still stand; otherwise it is
    // dropped unread.
    if (jobActive(source, job) && current(source, copy)) {
        // One clock reading both decides which windows still lie ahead and stamps the snapshot.
        Date now = m_clock.now();
        PlanReply reply = readPlanReply(copy.plan.endpoint, std::move(result), now);
        switch (reply.kind) {
            case PlanReply::Kind::windows:
            case PlanReply::Kind::balance: {
                if (reply.kind == PlanReply::Kind::balance)
                    setBalance(std::move(reply.balance));
                else
                    setSnapshot(source, UsageSnapshot{source, now, std::move(reply.windows),
                                                      std::nullopt, std::string()});
                // at() finds its entry because current() has just seen it and the setters above do
                // not remove it. This relies on observers not calling back into the monitor.
                auto& connection = m_connections.at(source);
                if (connection.remember) {
                    // Cleared first, so a second success never saves again.
                    connection.remember = false;
                    SavedPlan plan = connection.plan;
                    persist(plan);
                }
                erasePublished(m_errors, source);
                // Unlike the observers, this callback runs after the new figures are stored,
                // though the source still counts as refreshing.
                if (m_onSnapshot) m_onSnapshot();
                goOn = true;
                break;
            }
            case PlanReply::Kind::rejected:
                // The order matters: stop clears the source's error, so the rejection is recorded
                // after it. Job and connection are gone, which ends polling; a plan saved in the
                // vault stays there.
                stop(source);
                setError(source, SubscriptionIssue::rejected);
                break;
            case PlanReply::Kind::failed:
                // Other failures keep the last snapshot and go on polling. Only `expired` removes
                // it, since the reply showed that its windows have all reset.
                setError(source, reply.issue);
                if (reply.issue == SubscriptionIssue::expired) erasePublished(m_snapshots, source);
                goOn = true;
                break;
        }
    }
    // Stopping and pausing clear `refreshing` themselves; a newer fetch owns it then.
    if (current(source, copy)) erasePublished(m_refreshing, source);
    // Does nothing when the job was stopped or replaced in the meantime.
    jobTurnEnded(source, job, goOn);
}

// MARK: published state

void SubscriptionMonitor::willChange() {
    // A copy: an observer may remove itself.
    auto observers = m_observers;
    for (auto& [id, observer] : observers)
        if (observer) observer();
}

void SubscriptionMonitor::setError(const std::string& source, SubscriptionIssue issue) {
    auto it = m_errors.find(source);
    // The same failure repeated at each poll returns here, so observers are not called for it.
    if (it != m_errors.end() && it->second == issue) return;
    willChange();
    m_errors[source] = issue;
}

void SubscriptionMonitor::setVaultError(const std::string& source, std::string_view message) {
    auto it = m_vaultErrors.find(source);
    if (it != m_vaultErrors.end() && it->second == message) return;
    willChange();
    m_vaultErrors[source] = std::string(message);
}

void SubscriptionMonitor::setSnapshot(const std::string& source, UsageSnapshot snapshot) {
    auto it = m_snapshots.find(source);
    if (it != m_snapshots.end() && it->second == snapshot) return;
    willChange();
    m_snapshots.insert_or_assign(source, std::move(snapshot));
}

void SubscriptionMonitor::setBalance(std::optional<DeepSeekBalance> balance) {
    if (m_balance == balance) return;
    willChange();
    m_balance = std::move(balance);
}

// Maps and sets both offer count and erase by key, so one template serves them. It can be defined
// here because it is private and used only by the members below and above.
template <class Container>
void SubscriptionMonitor::erasePublished(Container& container, const std::string& source) {
    if (!container.count(source)) return;
    willChange();
    container.erase(source);
}

bool SubscriptionMonitor::insertPublished(std::set<std::string>& set, const std::string& source) {
    if (set.count(source)) return false;
    willChange();
    set.insert(source);
    return true;
}

void SubscriptionMonitor::insertSaved(const std::string& source) {
    // The store is written after the set in memory, and only when the source was not in it yet.
    if (insertPublished(m_saved, source)) writeSet(kSavedPlansKey, m_saved);
}

void SubscriptionMonitor::eraseSaved(const std::string& source) {
    if (!m_saved.count(source)) return;
    erasePublished(m_saved, source);
    writeSet(kSavedPlansKey, m_saved);
}

void SubscriptionMonitor::writeSet(std::string_view key, const std::set<std::string>& values) {
    // std::set is already in plain byte order.
    if (m_defaults) m_defaults->setStringSet(key, values);
}

}  // namespace korvane
