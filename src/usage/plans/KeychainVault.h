#pragma once
// The PlanVault on the user's keyring: one item per plan source under the service name the
// panel model passes ("dev.korvane.local.plan.v1"), account = the source name, label
// "Korvane · " + source, secret = the SavedPlan JSON. A SerialWorker runs the operations one at
// a time in the order asked, so two operations on one source never interleave; answers come
// back on the main thread through the Scheduler. A load without
// interaction never prompts: a locked keyring fails instead. Any refusal of the keyring is the
// one failure `keychain`, with no detail kept.
//
// The vault owns its SecretStore and its worker. Destroying it finishes the operations already
// asked (a save is never dropped) and then stops; answers not yet delivered are dropped. A
// worker that refuses a job (no thread to be had) makes that operation fail with `keychain`.

#include <memory>
#include <string>

#include "platform/Lifeline.h"
#include "platform/Scheduler.h"
#include "platform/SecretStore.h"
#include "platform/SerialWorker.h"
#include "usage/plans/PlanVault.h"

namespace korvane {

class KeychainVault final : public PlanVault {
  public:
    static constexpr std::string_view kService = "dev.korvane.local.plan.v1";

    // Without a worker the vault starts a ThreadedSerialWorker of its own.
    KeychainVault(std::string service, std::unique_ptr<SecretStore> store, Scheduler& scheduler,
                  std::unique_ptr<SerialWorker> worker = {});
    ~KeychainVault() override;
    KeychainVault(const KeychainVault&) = delete;
    KeychainVault& operator=(const KeychainVault&) = delete;

    const std::string& service() const { return m_service; }

    void load(std::string account, Interaction interaction, LoadDone done) override;
    void save(SavedPlan plan, Done done) override;
    void remove(std::string account, Done done) override;

  private:
    template <class Result, class Callback>
    void answer(Callback done, Result result);
    template <class Result, class Callback, class Job>
    void enqueue(Callback done, Job job);

    const std::string m_service;
    const std::unique_ptr<SecretStore> m_store;  // used on the worker only
    Scheduler& m_scheduler;
    Lifeline m_lifeline;
    // Last: destroyed first, so its jobs finish while the store is still there.
    std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace korvane
