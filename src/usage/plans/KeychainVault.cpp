#include "usage/plans/KeychainVault.h"

#include <system_error>

namespace korvane {

namespace {

using LoadResult = Expected<std::optional<SavedPlan>, VaultFailure>;
using DoneResult = Expected<void, VaultFailure>;

std::string labelFor(std::string_view account) {
    return "Korvane · " + std::string(account);
}

}  // namespace

KeychainVault::KeychainVault(std::string service, std::unique_ptr<SecretStore> store,
                             Scheduler& scheduler)
    : m_service(std::move(service)), m_store(std::move(store)), m_scheduler(scheduler) {
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        m_noWorker = true;  // every operation fails instead
    }
}

KeychainVault::~KeychainVault() {
    m_alive->store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void KeychainVault::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void KeychainVault::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;  // stopping, and everything asked is done
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

template <class Result, class Callback>
void KeychainVault::answer(Callback done, Result result) {
    m_scheduler.post([alive = m_alive, done = std::move(done), result = std::move(result)] {
        if (alive->load()) done(result);
    });
}

void KeychainVault::load(std::string account, Interaction interaction, LoadDone done) {
    if (m_noWorker) return answer(done, LoadResult(fail(VaultFailure::keychain)));
    enqueue([this, account = std::move(account), interaction, done = std::move(done)] {
        using Result = LoadResult;
        auto data = m_store->load(m_service, account, interaction);
        if (!data) return answer(done, Result(fail(VaultFailure::keychain)));
        if (!*data) return answer(done, Result(std::optional<SavedPlan>()));
        std::optional<SavedPlan> plan = SavedPlan::decode(**data);
        if (!plan) return answer(done, Result(fail(VaultFailure::decoding)));
        answer(done, Result(std::move(plan)));
    });
}

void KeychainVault::save(SavedPlan plan, Done done) {
    if (m_noWorker) return answer(done, DoneResult(fail(VaultFailure::keychain)));
    enqueue([this, plan = std::move(plan), done = std::move(done)] {
        using Result = DoneResult;
        std::string_view account = plan.endpoint.source();
        std::optional<std::string> data = plan.encode();
        if (!data) return answer(done, Result(fail(VaultFailure::encoding)));
        auto stored = m_store->store(m_service, account, labelFor(account), *data);
        answer(done, stored ? Result() : Result(fail(VaultFailure::keychain)));
    });
}

void KeychainVault::remove(std::string account, Done done) {
    if (m_noWorker) return answer(done, DoneResult(fail(VaultFailure::keychain)));
    enqueue([this, account = std::move(account), done = std::move(done)] {
        using Result = DoneResult;
        auto removed = m_store->remove(m_service, account);
        answer(done, removed ? Result() : Result(fail(VaultFailure::keychain)));
    });
}

}  // namespace korvane
