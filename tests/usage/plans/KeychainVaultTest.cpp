/*
 * Tests KeychainVault without a keyring by giving it a store that keeps items in memory and logs
 * what it was asked. Calls go from the test thread through the vault to its worker, which uses the
 * store; answers return through the event loop to the test thread, where they are counted. Test
 * and store share one Record, which is prepared before a call and read once the answers have come.
 * The last test uses LibsecretStore instead, in a child process whose bus address leads nowhere.
 */
#include "usage/plans/KeychainVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/EventLoop.h"
#include "platform/LibsecretStore.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

constexpr double kPatience = 5.0;

using LoadResult = Expected<std::optional<SavedPlan>, VaultFailure>;
using DoneResult = Expected<void, VaultFailure>;

// What the recording store below was asked; shared so that it outlives the vault.
struct Record {
    struct Item {
        std::string label, secret;
    };
    // Held while a store call works on the record. Tests read `items` and `calls` without it, so
    // they must first await the answers or destroy the vault.
    std::mutex mutex;
    // Keyed by service and account, so saving again under the same pair overwrites the item.
    std::map<std::pair<std::string, std::string>, Item> items;
    // Logged before `failure` is looked at, so failing calls appear too; an empty list means that
    // the store was never reached.
    std::vector<std::string> calls;
    std::optional<SecretFailure> failure;  // every call fails with it while set
    std::atomic<int> inside{0};
    // Set once and never cleared, so a single overlap anywhere in a test is enough to show.
    std::atomic<bool> overlapped{false};
    std::atomic<bool> slow{false};  // each call takes a while, to show serial order
};

// A SecretStore in memory, called from the vault's worker thread.
class RecordingStore final : public SecretStore {
  public:
    explicit RecordingStore(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    Expected<std::optional<std::string>, SecretFailure> load(std::string_view service,
                                                             std::string_view account,
                                                             Interaction interaction) override {
        Scope scope(*m_record);
        m_record->calls.push_back("load " + std::string(account) +
                                  (interaction == Interaction::allowed ? " asking" : " silent"));
        if (m_record->failure) return fail(*m_record->failure);
        auto found = m_record->items.find({std::string(service), std::string(account)});
        // An absent item is a success with an empty optional, not a failure.
        if (found == m_record->items.end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second.secret);
    }
    Expected<void, SecretFailure> store(std::string_view service, std::string_view account,
                                        std::string_view label, std::string_view secret) override {
        Scope scope(*m_record);
        m_record->calls.push_back("store " + std::string(account) + " " + std::string(secret));
        if (m_record->failure) return fail(*m_record->failure);
        m_record->items[{std::string(service), std::string(account)}] = {std::string(label),
                                                                         std::string(secret)};
        return {};
    }
    Expected<void, SecretFailure> remove(std::string_view service,
                                         std::string_view account) override {
        Scope scope(*m_record);
        m_record->calls.push_back("remove " + std::string(account));
        if (m_record->failure) return fail(*m_record->failure);
        // Erasing an absent key is no error, so removal succeeds either way.
        m_record->items.erase({std::string(service), std::string(account)});
        return {};
    }

  private:
    struct Scope {
        // Entry is counted before the lock is taken, and the slow pause comes before it too. With
        // the lock first, a second caller would wait outside the count and an overlap would go
        // unseen; this way two calls at once raise `inside` to 2.
        explicit Scope(Record& record) : m_record(record), m_lock(record.mutex, std::defer_lock) {
            if (++m_record.inside > 1) m_record.overlapped = true;
            if (m_record.slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_lock.lock();
        }
        // Runs before m_lock is destroyed, so the count drops while the mutex is still held.
        ~Scope() { --m_record.inside; }
        Record& m_record;
        std::unique_lock<std::mutex> m_lock;
    };
    std::shared_ptr<Record> m_record;
};

class KeychainVaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_loop = EventLoop::create();
        ASSERT_TRUE(m_loop);
        m_vault =
            std::make_unique<KeychainVault>(std::string(KeychainVault::kService),
                                            std::make_unique<RecordingStore>(m_store), *m_loop);
    }

    // Runs the loop until `count` answers came.
    void awaitAnswers(int count) {
        // `count` is the total since the fixture was built, not the number still to come: after
        // two awaited saves, two loads are awaited with 4. If the answers are already in, the loop
        // is not run, as none would be left to quit it.
        m_expected = count;
        if (m_answers < m_expected) m_loop->runFor(kPatience);
        EXPECT_EQ(m_answers, count);
    }
    // The callback writes through a reference, so `into` must stay alive until the answer has
    // come.
    PlanVault::LoadDone onLoad(std::optional<LoadResult>& into) {
        return [this, &into](LoadResult r) {
            into = r;
            answered();
        };
    }
    PlanVault::Done onDone(std::optional<DoneResult>& into) {
        return [this, &into](DoneResult r) {
            into = r;
            answered();
        };
    }
    // Answers must arrive on the thread that built the fixture. Those below m_expected leave the
    // loop running, so a wait for 3 goes on through the first two.
    void answered() {
        EXPECT_EQ(std::this_thread::get_id(), m_mainThread);
        if (++m_answers >= m_expected) m_loop->quit();
    }

    std::unique_ptr<EventLoop> m_loop;
    std::shared_ptr<Record> m_store = std::make_shared<Record>();
    // Declared after m_loop, so it is destroyed before the loop it was given.
    std::unique_ptr<KeychainVault> m_vault;
    std::thread::id m_mainThread = std::this_thread::get_id();
    int m_answers = 0;
    int m_expected = 0;
};

TEST_F(KeychainVaultTest, SavesUnderTheSourceWithItsLabelAndLoadsBack) {
    std::optional<DoneResult> first, second;
    m_vault->save({PlanEndpoint::miniMax, "intl-key"}, onDone(first));
    m_vault->save({PlanEndpoint::miniMaxCN, "cn-key"}, onDone(second));
    awaitAnswers(2);
    ASSERT_TRUE(first && *first && second && *second);

    // Two saves leave one item: the MiniMax endpoints share a source, and the source is the
    // account.
    ASSERT_EQ(m_store->items.size(), 1u);
    const auto& [identity, item] = *m_store->items.begin();
    EXPECT_EQ(identity, std::make_pair(std::string("dev.korvane.local.plan.v1"),
                                       std::string("MiniMax Code")));
    EXPECT_EQ(item.label, "Korvane · MiniMax Code");
    EXPECT_EQ(SavedPlan::decode(item.secret), (SavedPlan{PlanEndpoint::miniMaxCN, "cn-key"}));
    EXPECT_EQ(item.label.find("cn-key"), std::string::npos);

    std::optional<LoadResult> loaded, missing;
    m_vault->load("MiniMax Code", Interaction::allowed, onLoad(loaded));
    m_vault->load("Kimi", Interaction::forbidden, onLoad(missing));
    awaitAnswers(4);
    // The three levels mean that an answer came, that it was no failure, and that an item was
    // found.
    ASSERT_TRUE(loaded && *loaded && **loaded);
    EXPECT_EQ(***loaded, (SavedPlan{PlanEndpoint::miniMaxCN, "cn-key"}));
    ASSERT_TRUE(missing && *missing);
    EXPECT_FALSE(**missing);
    EXPECT_EQ(m_store->calls.back(), "load Kimi silent");  // the interaction is passed on
    EXPECT_EQ(m_store->calls[m_store->calls.size() - 2], "load MiniMax Code asking");
}

TEST_F(KeychainVaultTest, StoredDataThatIsNotAPlanFailsToDecode) {
    // Put into the record directly, before the worker has any job, because the vault has no known
    // endpoint with this address to save.
    m_store->items[{"dev.korvane.local.plan.v1", "Kimi"}] = {
        "Korvane · Kimi", R"({"endpoint":"https://plans.example/","key":"k"})"};
    std::optional<LoadResult> loaded;
    m_vault->load("Kimi", Interaction::forbidden, onLoad(loaded));
    awaitAnswers(1);
    ASSERT_TRUE(loaded && !*loaded);
    EXPECT_EQ(loaded->error(), VaultFailure::decoding);
}

TEST_F(KeychainVaultTest, EveryStoreFailureIsTheKeychainFailure) {
    for (SecretFailure failure :
         {SecretFailure::unavailable, SecretFailure::locked, SecretFailure::refused}) {
        m_store->failure = failure;
        std::optional<LoadResult> loaded;
        std::optional<DoneResult> saved, removed;
        // m_answers keeps growing over the rounds, so the waits are for 3, 6 and 9 answers.
        int before = m_answers;
        m_vault->load("Kimi", Interaction::forbidden, onLoad(loaded));
        m_vault->save({PlanEndpoint::kimi, "k"}, onDone(saved));
        m_vault->remove("Kimi", onDone(removed));
        awaitAnswers(before + 3);
        ASSERT_TRUE(loaded && !*loaded && saved && !*saved && removed && !*removed);
        EXPECT_EQ(loaded->error(), VaultFailure::keychain);
        EXPECT_EQ(saved->error(), VaultFailure::keychain);
        EXPECT_EQ(removed->error(), VaultFailure::keychain);
    }
}

TEST_F(KeychainVaultTest, KeyThatCannotBeEncodedNeverReachesTheStore) {
    std::optional<DoneResult> saved;
    // The byte 0xFF cannot occur in UTF-8, so this key is not valid text for JSON. The failure
    // still comes through the callback.
    m_vault->save({PlanEndpoint::kimi, "k\xff"}, onDone(saved));
    awaitAnswers(1);
    ASSERT_TRUE(saved && !*saved);
    EXPECT_EQ(saved->error(), VaultFailure::encoding);
    EXPECT_TRUE(m_store->calls.empty());
}

TEST_F(KeychainVaultTest, OperationsRunOneAtATimeAndAnswerInOrder) {
    m_store->slow = true;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        // The generic parameter lets one helper serve both load and save callbacks. `what` is
        // captured by value because the argument of `note` is gone when the answer comes.
        return [&, what](auto) {
            order.push_back(what);
            answered();
        };
    };
    // Queued without waiting in between; if the calls ran in parallel, one would enter the slow
    // store while another still sleeps there for 20 ms.
    m_vault->save({PlanEndpoint::kimi, "k1"}, note("save"));
    m_vault->load("Kimi", Interaction::forbidden, note("load"));
    m_vault->remove("Kimi", note("remove"));
    m_vault->load("Kimi", Interaction::forbidden, note("load again"));
    awaitAnswers(4);
    EXPECT_EQ(order, (std::vector<std::string>{"save", "load", "remove", "load again"}));
    EXPECT_FALSE(m_store->overlapped);
}

TEST_F(KeychainVaultTest, DestroyingTheVaultFinishesWhatWasAskedButDropsTheAnswers) {
    m_store->slow = true;
    bool answered = false;
    for (int i = 0; i < 3; ++i) {
        m_vault->save({PlanEndpoint::openCodeGo, "key" + std::to_string(i)},
                      [&](DoneResult) { answered = true; });
    }
    // Jobs are still outstanding here. All three must reach the store, and in order: each save
    // replaces the one before, so "key2" has to be what remains.
    m_vault.reset();
    // Gives any answer still queued in the loop a chance to run; without this the next check would
    // prove little.
    m_loop->runFor(0.05);
    EXPECT_FALSE(answered);
    ASSERT_EQ(m_store->calls.size(), 3u);
    EXPECT_EQ(
        SavedPlan::decode(m_store->items.at({"dev.korvane.local.plan.v1", "OpenCode"}).secret),
        (SavedPlan{PlanEndpoint::openCodeGo, "key2"}));
}

// A worker that never got a thread.
class RefusingWorker final : public SerialWorker {
  public:
    // The job is dropped unrun, and false is all the vault learns of it.
    bool post(Job) override { return false; }
};

TEST_F(KeychainVaultTest, AWorkerThatRefusesFailsEveryOperationOnTheMainThread) {
    // Replaces the vault from SetUp, which has had no work yet, by one that is given its worker.
    m_vault = std::make_unique<KeychainVault>(std::string(KeychainVault::kService),
                                              std::make_unique<RecordingStore>(m_store), *m_loop,
                                              std::make_unique<RefusingWorker>());
    std::optional<LoadResult> loaded;
    std::optional<DoneResult> saved, removed;
    m_vault->load("Kimi", Interaction::forbidden, onLoad(loaded));
    m_vault->save({PlanEndpoint::kimi, "k"}, onDone(saved));
    m_vault->remove("Kimi", onDone(removed));
    EXPECT_EQ(m_answers, 0);  // never inside the call
    awaitAnswers(3);
    ASSERT_TRUE(loaded && !*loaded && saved && !*saved && removed && !*removed);
    EXPECT_EQ(loaded->error(), VaultFailure::keychain);
    EXPECT_EQ(saved->error(), VaultFailure::keychain);
    EXPECT_EQ(removed->error(), VaultFailure::keychain);
    EXPECT_TRUE(m_store->calls.empty());
}
// Every operation of a vault on a bus that is not there; true when all three fail with
// `keychain` in time.
bool vaultFailsWithoutBus(const std::string& address) {
    // Must come before this process first connects to the bus; the 1 overwrites an address that is
    // already set.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    auto loop = EventLoop::create();
    KeychainVault vault(std::string(KeychainVault::kService), std::make_unique<LibsecretStore>(),
                        *loop);
    int failures = 0;
    int answers = 0;
    // Quits on the third answer whatever it was, so a wrong result ends the wait at once and shows
    // as a `failures` count below 3.
    auto count = [&](bool keychainFailure) {
        failures += keychainFailure ? 1 : 0;
        if (++answers == 3) loop->quit();
    };
    vault.load("Kimi", Interaction::forbidden,
               [&](LoadResult r) { count(!r && r.error() == VaultFailure::keychain); });
    vault.save({PlanEndpoint::kimi, "k"},
               [&](DoneResult r) { count(!r && r.error() == VaultFailure::keychain); });
    vault.remove("Kimi", [&](DoneResult r) { count(!r && r.error() == VaultFailure::keychain); });
    return loop->runFor(kPatience) && failures == 3;
}

// Runs in a fresh process: the session bus connection is cached per process.
TEST(KeychainVault, WithoutABusEveryOperationFailsPromptly) {
    // In this style GoogleTest starts the test binary again for the child instead of going on from
    // a plain fork, so the child inherits no connection from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::FixtureHome home;
    std::string address = "unix:path=" + home.at("no-bus");
    // The child's exit code carries the result: 0 when vaultFailsWithoutBus returned true,
    // otherwise 1.
    EXPECT_EXIT(std::exit(vaultFailsWithoutBus(address) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
