/*
 * Exercises KeychainVault on top of a real LibsecretStore. The fixture turns the vault's
 * asynchronous calls into blocking ones: a wrapper starts an operation, runs the event loop until
 * the callback has stored its result and quit the loop, then returns that result. Items are kept
 * under a service name from uniqueService(), and TearDown deletes the accounts that the tests
 * write.
 */
#include "usage/plans/KeychainVault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventLoop.h"
#include "platform/LibsecretStore.h"
#include "support/KeyringLock.h"
#include "support/KeyringProbe.h"

// The vault against a real Secret Service: the private one of scripts/with-keyring.sh, in which
// scripts/test.sh runs the keyring-labelled tests. Without it they skip.

namespace korvane {
namespace {

constexpr double kPatience = 5.0;

using LoadResult = Expected<std::optional<SavedPlan>, VaultFailure>;
using DoneResult = Expected<void, VaultFailure>;

using testing::keyringReachable;
using testing::uniqueService;

class KeyringKeychainVault : public ::testing::Test {
  protected:
    // Declared first, so it outlives the vault and the loop and still exists during TearDown's
    // removals.
    testing::KeyringLock m_keyringLock;
    void SetUp() override {
        if (!keyringReachable()) GTEST_SKIP() << "no private Secret Service";
        m_loop = EventLoop::create();
        ASSERT_TRUE(m_loop);
        m_vault =
            std::make_unique<KeychainVault>(m_service, std::make_unique<LibsecretStore>(), *m_loop);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skipped or failed SetUp, when there is no vault
        // yet.
        if (m_vault) {
            for (const char* account : {"MiniMax Code", "Kimi"})
                remove(account);
        }
    }

    LoadResult load(const std::string& account) {
        std::optional<LoadResult> result;
        m_vault->load(account, Interaction::forbidden, [&](LoadResult r) {
            result = r;
            m_loop->quit();
        });
        m_loop->runFor(kPatience);
        // No answer within kPatience is reported as `encoding`, which no test here expects, so a
        // timeout cannot pass for a result.
        return result ? *result : LoadResult(fail(VaultFailure::encoding));
    }
    DoneResult save(SavedPlan plan) {
        std::optional<DoneResult> result;
        m_vault->save(plan, [&](DoneResult r) {
            result = r;
            m_loop->quit();
        });
        m_loop->runFor(kPatience);
        return result ? *result : DoneResult(fail(VaultFailure::encoding));
    }
    DoneResult remove(const std::string& account) {
        std::optional<DoneResult> result;
        m_vault->remove(account, [&](DoneResult r) {
            result = r;
            m_loop->quit();
        });
        m_loop->runFor(kPatience);
        return result ? *result : DoneResult(fail(VaultFailure::encoding));
    }

    std::string m_service = uniqueService();
    std::unique_ptr<EventLoop> m_loop;
    // Declared after the loop it was given, so it is destroyed before it.
    std::unique_ptr<KeychainVault> m_vault;
};

TEST_F(KeyringKeychainVault, SavesReplacesLoadsAndDeletesOneItemPerSource) {
    LoadResult none = load("MiniMax Code");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    ASSERT_TRUE(save({PlanEndpoint::miniMax, "intl-key"}));
    // Both endpoints belong to the source "MiniMax Code", so the second save replaces the first.
    ASSERT_TRUE(save({PlanEndpoint::miniMaxCN, "cn-key"}));
    LoadResult loaded = load("MiniMax Code");
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, (SavedPlan{PlanEndpoint::miniMaxCN, "cn-key"}));

    ASSERT_TRUE(remove("MiniMax Code"));
    // Deleting an item that is already gone succeeds too.
    ASSERT_TRUE(remove("MiniMax Code"));
    LoadResult gone = load("MiniMax Code");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

TEST_F(KeyringKeychainVault, ItemWithAnUnknownEndpointFailsToDecode) {
    // Written straight through the store, because a SavedPlan made from the known endpoints could
    // not produce this text.
    ASSERT_TRUE(LibsecretStore().store(m_service, "Kimi", "Korvane · Kimi",
                                       R"({"endpoint":"https://plans.example/","key":"k"})"));
    LoadResult loaded = load("Kimi");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), VaultFailure::decoding);
}

}  // namespace
}  // namespace korvane
