#pragma once
// The plan connections: for each plan source ("MiniMax Code", "Kimi", "OpenCode", "DeepSeek
// Harness") at most one connection to its provider's plan or balance endpoint with a key the
// user typed, polled every 300 s while it stands. It publishes the latest windows, the
// DeepSeek balance, each connection's last failure and the progress and failures of the vault
// work. A remembered key goes to the vault only after it has passed one fetch.
//
// Ownership: one shared owner (the panel model) creates it through `create`. The monitor
// shares the vault and the HTTP client it is given (the app builds that client with the limits
// of PlanTransport.h); it builds no platform object itself. Polling holds the monitor weakly and
// ends once it is gone; a vault job holds it until the vault answers, so a finished save or delete
// is always recorded. The scheduler, clock and defaults store must outlive it.
//
// Thread: main thread only. Every operation returns at once and reports failures only
// through `errors` and `vaultErrors`. Observers run just before each change of a published
// field, so they see the old state; they must not call back into the monitor from there.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HttpClient.h"
#include "platform/Scheduler.h"
#include "usage/UsageSnapshot.h"
#include "usage/plans/DeepSeekBalance.h"
#include "usage/plans/PlanEndpoint.h"
#include "usage/plans/PlanFetch.h"
#include "usage/plans/PlanVault.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

// One live connection. A fetch applies its reply only while the connection still carries
// the generation the fetch started with.
struct PlanConnection {
    SavedPlan plan;
    bool remember = false;  // to be saved after its first successful fetch
    uint64_t generation = 0;
};

class SubscriptionMonitor final : public std::enable_shared_from_this<SubscriptionMonitor> {
  public:
    static constexpr double kPollInterval = 300;

    enum class Paused : bool { no = false, yes = true };
    enum class Hidden : bool { no = false, yes = true };
    // Whether the key goes to the vault after its first successful fetch.
    enum class Remember : bool { no = false, yes = true };

    static constexpr std::string_view kSavedPlansKey = "savedPlans";
    static constexpr std::string_view kPendingDeletionKey = "pendingPlanDeletion";

    static constexpr std::string_view kMessageNotFound =
        "Запись не найдена. Подключите ключ заново.";
    static constexpr std::string_view kMessageNoAccess = "Нет доступа к ключу в Связке ключей.";
    static constexpr std::string_view kMessageSaveFailed =
        "Не удалось сохранить ключ. Подключение временное.";
    static constexpr std::string_view kMessageDeleteFailed =
        "Ключ остался в Связке ключей. Повторите удаление.";

    // The four plan source names, in endpoint order.
    static const std::array<std::string, 4>& planSources();

    // Reads "savedPlans" (plan sources only) and "pendingPlanDeletion" from `defaults`; no
    // store means nothing is read or written. Every fetch goes through `transport`; without one
    // (the app could not set up HTTPS) every fetch fails as `unavailable`.
    static std::shared_ptr<SubscriptionMonitor> create(Scheduler& scheduler, const Clock& clock,
                                                       Defaults* defaults,
                                                       std::shared_ptr<PlanVault> vault,
                                                       std::shared_ptr<HttpClient> transport);
    ~SubscriptionMonitor();
    SubscriptionMonitor(const SubscriptionMonitor&) = delete;
    SubscriptionMonitor& operator=(const SubscriptionMonitor&) = delete;

    using ObserverId = uint64_t;
    ObserverId addObserver(std::function<void()> willChange);
    void removeObserver(ObserverId id);
    // Called after every successful fetch, windows and balance alike.
    void setOnSnapshot(std::function<void()> onSnapshot) { m_onSnapshot = std::move(onSnapshot); }

    // Published state.
    const std::map<std::string, UsageSnapshot>& snapshots() const { return m_snapshots; }
    const std::map<std::string, SubscriptionIssue>& errors() const { return m_errors; }
    const std::set<std::string>& refreshing() const { return m_refreshing; }
    const std::optional<DeepSeekBalance>& balance() const { return m_balance; }
    const std::set<std::string>& saved() const { return m_saved; }
    const std::set<std::string>& vaultBusy() const { return m_vaultBusy; }
    const std::map<std::string, std::string>& vaultErrors() const { return m_vaultErrors; }
    // Not published; read by the panel model.
    const std::set<std::string>& pendingDeletion() const { return m_pendingDeletion; }
    const std::set<std::string>& hidden() const { return m_hidden; }

    // Restores every saved source without asking the user; once at launch.
    void restoreSaved();
    // Restarts polling (a fetch now, then every 300 s) of every connected source not fetching.
    void refresh();
    void setPaused(Paused paused, const std::string& source);
    // Hiding stops the source; unhiding restores it from the vault.
    void setHidden(Hidden hidden, const std::string& source);
    // Ignored while the source is vault-busy, saved or hidden. A key that is unusable after
    // trimming records `invalidKey` and leaves an existing connection running.
    void connect(PlanEndpoint endpoint, std::string_view key, Remember remember);
    // Stops the source and deletes its saved plan, if any; ignored while vault-busy.
    void disconnect(const std::string& source);
    // Fetches a connected source that is not fetching now, then every 300 s.
    void retry(const std::string& source);
    // Connects a saved source with its plan from the vault.
    void restore(const std::string& source, Interaction interaction);
    std::optional<PlanEndpoint> endpoint(const std::string& source) const;

  private:
    struct Job {
        uint64_t id = 0;
        Scheduler::Handle sleep;
    };

    SubscriptionMonitor(Scheduler& scheduler, const Clock& clock, Defaults* defaults,
                        std::shared_ptr<PlanVault> vault, std::shared_ptr<HttpClient> transport);

    void start(const std::string& source);
    void stop(const std::string& source);
    void persist(const SavedPlan& plan);

    // The polling loop: one fetch, then a sleep, while the fetch says to go on.
    void runJob(const std::string& source, uint64_t job);
    void jobTurnEnded(const std::string& source, uint64_t job, bool goOn);
    bool jobActive(const std::string& source, uint64_t job) const;
    void fetch(const std::string& source, uint64_t job);
    void fetched(const std::string& source, uint64_t job, const PlanConnection& copy,
                 HttpResult result);
    bool current(const std::string& source, const PlanConnection& copy) const;

    void removed(const std::string& source, Expected<void, VaultFailure> result);
    void loaded(const std::string& source, Expected<std::optional<SavedPlan>, VaultFailure> result);
    void persisted(const std::string& source, Expected<void, VaultFailure> result);

    // Published-field changes: each notifies only when something changes.
    void willChange();
    void setError(const std::string& source, SubscriptionIssue issue);
    void setVaultError(const std::string& source, std::string_view message);
    void setSnapshot(const std::string& source, UsageSnapshot snapshot);
    void setBalance(std::optional<DeepSeekBalance> balance);
    template <class Container>
    void erasePublished(Container& container, const std::string& source);
    bool insertPublished(std::set<std::string>& set, const std::string& source);
    void insertSaved(const std::string& source);
    void eraseSaved(const std::string& source);
    void writeSet(std::string_view key, const std::set<std::string>& values);

    Scheduler& m_scheduler;
    const Clock& m_clock;
    std::shared_ptr<HttpClient> m_transport;
    std::function<void()> m_onSnapshot;
    std::map<ObserverId, std::function<void()>> m_observers;
    ObserverId m_nextObserver = 0;

    std::map<std::string, UsageSnapshot> m_snapshots;
    std::map<std::string, SubscriptionIssue> m_errors;
    std::set<std::string> m_refreshing;
    std::optional<DeepSeekBalance> m_balance;
    std::set<std::string> m_saved;
    std::set<std::string> m_vaultBusy;
    std::map<std::string, std::string> m_vaultErrors;

    Defaults* m_defaults;
    std::shared_ptr<PlanVault> m_vault;
    std::set<std::string> m_pendingDeletion;
    std::map<std::string, PlanConnection> m_connections;
    std::map<std::string, Job> m_jobs;
    std::set<std::string> m_paused;
    std::set<std::string> m_hidden;

    uint64_t m_nextGeneration = 0;
    uint64_t m_nextJob = 0;
};

}  // namespace korvane
