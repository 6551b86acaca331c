/*
 * Settles a request against the map during the call and hands the finished answer to the
 * scheduler, so later changes to the map or to failing do not alter it.
 */
#include "support/InMemoryVault.h"

namespace korvane::testing {

void InMemoryVault::load(std::string account, Interaction, LoadDone done) {
    // An unknown account is a success that holds no plan, not a failure.
    Expected<std::optional<SavedPlan>, VaultFailure> result = std::optional<SavedPlan>();
    if (failing) {
        result = fail(VaultFailure::keychain);
    } else if (auto found = m_plans.find(account); found != m_plans.end()) {
        result = std::optional<SavedPlan>(found->second);
    }
    m_scheduler.post([done = std::move(done), result] { done(result); });
}

void InMemoryVault::save(SavedPlan plan, Done done) {
    Expected<void, VaultFailure> result;
    if (failing) {
        result = fail(VaultFailure::keychain);
    } else {
        // The key is copied out before the plan is moved into the map.
        std::string account(plan.endpoint.source());
        m_plans.insert_or_assign(account, std::move(plan));
    }
    m_scheduler.post([done = std::move(done), result] { done(result); });
}

void InMemoryVault::remove(std::string account, Done done) {
    Expected<void, VaultFailure> result;
    if (failing) {
        result = fail(VaultFailure::keychain);
    } else {
        m_plans.erase(account);
    }
    m_scheduler.post([done = std::move(done), result] { done(result); });
}

}  // namespace korvane::testing
