#pragma once
// The PlanVault on the user's keyring: one item per plan source under the service name the
// panel model passes ("dev.korvane.local.plan.v1"), account = the source name, label
// "Korvane · " + source, secret = the SavedPlan JSON. Its own serial worker thread runs the
// operations one at a time in the order asked, so two operations on one source never
// interleave; answers come back on the main thread through the Scheduler. A load without
// interaction never prompts: a locked keyring fails instead. Any refusal of the keyring is the
// one failure `keychain`, with no detail kept.
//
// The vault owns its SecretStore and its thread. Destroying it finishes the operations already
// asked (a save is never dropped) and then stops; answers not yet delivered are dropped.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Scheduler.h"
#include "platform/SecretStore.h"
#include "usage/plans/PlanVault.h"

namespace korvane {

class KeychainVault final : public PlanVault {
  public:
    static constexpr std::string_view kService = "dev.korvane.local.plan.v1";

    KeychainVault(std::string service, std::unique_ptr<SecretStore> store, Scheduler& scheduler);
    ~KeychainVault() override;
    KeychainVault(const KeychainVault&) = delete;
    KeychainVault& operator=(const KeychainVault&) = delete;

    const std::string& service() const { return m_service; }

    void load(std::string account, Interaction interaction, LoadDone done) override;
    void save(SavedPlan plan, Done done) override;
    void remove(std::string account, Done done) override;

  private:
    using Job = std::function<void()>;
    void enqueue(Job job);
    void run();
    template <class Result, class Callback>
    void answer(Callback done, Result result);

    const std::string m_service;
    const std::unique_ptr<SecretStore> m_store;  // used on the worker only
    Scheduler& m_scheduler;
    const std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    bool m_noWorker = false;
    std::thread m_thread;
};

}  // namespace korvane
