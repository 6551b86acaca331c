/*
 * Moves each keyring call onto the worker and each answer back through the scheduler. load, save
 * and remove wrap their work in a job for enqueue; the job calls the store and ends in exactly one
 * answer, which posts the callback under the lifeline. The jobs hold a plain this, so the
 * destructor has to wait for the worker before the members go.
 */
#include "usage/plans/KeychainVault.h"

namespace korvane {

namespace {

using LoadResult = Expected<std::optional<SavedPlan>, VaultFailure>;
using DoneResult = Expected<void, VaultFailure>;

std::string labelFor(std::string_view account) {
    return "Korvane · " + std::string(account);
}

}  // namespace

KeychainVault::KeychainVault(std::string service, std::unique_ptr<SecretStore> store,
                             Scheduler& scheduler, std::unique_ptr<SerialWorker> worker)
    : m_service(std::move(service)),
      m_store(std::move(store)),
      m_scheduler(scheduler),
      m_worker(worker ? std::move(worker) : std::make_unique<ThreadedSerialWorker>()) {}

KeychainVault::~KeychainVault() {
    // Answers still on their way are dropped; the worker then finishes what was asked.
    m_lifeline.end();
    // Must follow end(): jobs that finish during this call still go through answer, and the ended
    // lifeline keeps their callbacks from running on a destroyed vault's behalf.
    m_worker.reset();
}

template <class Result, class Callback>
void KeychainVault::answer(Callback done, Result result) {
    m_lifeline.watch().post(m_scheduler,
                            [done = std::move(done), result = std::move(result)] { done(result); });
}

template <class Result, class Callback, class Job>
void KeychainVault::enqueue(Callback done, Job job) {
    // The worker runs the job, or refuses it (no thread): then it fails like a refused keyring.
    auto shared = std::make_shared<Callback>(std::move(done));
    // The callback is shared because it has two possible users: the job when post accepts it, this
    // function when post refuses. Only one of them moves it out.
    if (!m_worker->post([job = std::move(job), shared]() mutable { job(std::move(*shared)); }))
        answer(std::move(*shared), Result(fail(VaultFailure::keychain)));
}

void KeychainVault::load(std::string account, Interaction interaction, LoadDone done) {
    enqueue<LoadResult>(std::move(done),
                        [this, account = std::move(account), interaction](LoadDone reply) {
                            using Result = LoadResult;
                            auto data = m_store->load(m_service, account, interaction);
                            if (!data) return answer(reply, Result(fail(VaultFailure::keychain)));
                            // No item under this account is a success holding no plan, kept apart
                            // from a keyring refusal above and from an item that does not decode
                            // below.
                            if (!*data) return answer(reply, Result(std::optional<SavedPlan>()));
                            std::optional<SavedPlan> plan = SavedPlan::decode(**data);
                            if (!plan) return answer(reply, Result(fail(VaultFailure::decoding)));
                            answer(reply, Result(std::move(plan)));
                        });
}

void KeychainVault::save(SavedPlan plan, Done done) {
    enqueue<DoneResult>(std::move(done), [this, plan = std::move(plan)](Done reply) {
        using Result = DoneResult;
        // The item is keyed by source, so the two MiniMax endpoints address the same one, as do
        // the two Kimi endpoints.
        std::string_view account = plan.endpoint.source();
        std::optional<std::string> data = plan.encode();
        if (!data) return answer(reply, Result(fail(VaultFailure::encoding)));
        auto stored = m_store->store(m_service, account, labelFor(account), *data);
        answer(reply, stored ? Result() : Result(fail(VaultFailure::keychain)));
    });
}

void KeychainVault::remove(std::string account, Done done) {
    enqueue<DoneResult>(std::move(done), [this, account = std::move(account)](Done reply) {
        using Result = DoneResult;
        auto removed = m_store->remove(m_service, account);
        answer(reply, removed ? Result() : Result(fail(VaultFailure::keychain)));
    });
}

}  // namespace korvane
