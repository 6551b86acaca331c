/*
 * Drives SubscriptionMonitor through whole sessions with a fake clock, scheduler and transport and
 * a vault that answers on demand. A connection fetches, the reply updates snapshots, balance or
 * errors, and the next poll is scheduled unless the key was rejected; a remembered key goes to the
 * vault after its first success. Rig holds all the parts and can replace the monitor while the
 * defaults and vault stay, which is how restarts are tested. Since replies and vault answers are
 * released by hand, tests can slip a pause, a disconnect or a rejection in between.
 */
#include "usage/plans/SubscriptionMonitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::FakeTransport;
using Monitor = SubscriptionMonitor;

constexpr double kUnixOffset = 978307200.0;  // 1970 to 2001
const std::string kOpenCode = "OpenCode";
const std::string kDeepSeek = "DeepSeek Harness";
const std::string kMiniMax = "MiniMax Code";
const std::string kKey = "sk-live-123";

// The reset is sent as whole Unix seconds, hence the offset from the 2001-based Date and the cast,
// which drops fractions.
std::string openCodeBody(double percent, Date reset) {
    return R"({"usage":{"rolling":{"percent":)" + std::to_string(percent) + R"(,"resetsAt":)" +
           std::to_string(static_cast<long long>(reset + kUnixOffset)) + "}}}";
}

const std::string kBalanceBody =
    R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"12.50"}]})";

// A vault whose answers wait until the test releases them, oldest first, so a load, save or
// delete can be kept in flight. Results are taken when answered. Items are kept by account
// exactly as planted, so an item can name another source's endpoint.
class HeldVault final : public PlanVault {
  public:
    void load(std::string account, Interaction interaction, LoadDone done) override {
        // Noted at the call, not at the answer, so a test can check whether the user may be asked
        // while the load is still waiting.
        interactions.push_back(interaction);
        // The account is captured by value because the closure runs after this call has returned.
        m_held.push_back([this, account, done = std::move(done)] {
            // Read when the answer is given: setting failing after the call still makes a waiting
            // request fail. save() and remove() work the same way.
            if (failing) return done(fail(VaultFailure::keychain));
            auto it = plans.find(account);
            // A missing account is a successful load with an empty optional, kept apart from a
            // vault failure.
            done(it == plans.end() ? std::optional<SavedPlan>() : std::optional(it->second));
        });
    }
    void save(SavedPlan plan, Done done) override {
        // Counts requests, including those that later fail or are dropped.
        ++saves;
        m_held.push_back([this, plan = std::move(plan), done = std::move(done)] {
            if (failing) return done(fail(VaultFailure::keychain));
            // Filed under the endpoint's source, so both MiniMax endpoints share one entry and the
            // later save wins.
            plans.insert_or_assign(std::string(plan.endpoint.source()), plan);
            done({});
        });
    }
    void remove(std::string account, Done done) override {
        m_held.push_back([this, account, done = std::move(done)] {
            if (failing) return done(fail(VaultFailure::keychain));
            plans.erase(account);
            done({});
        });
    }

    size_t waiting() const { return m_held.size(); }
    // The closure is taken off the queue before it runs, because its callback may queue more work:
    // the end of a save can start a load, as the test of a rejection during a save shows.
    void answer() {
        ASSERT_FALSE(m_held.empty());
        auto next = std::move(m_held.front());
        m_held.pop_front();
        next();
    }
    // Also answers work that the answers themselves add, since the queue is checked again each
    // time.
    void answerAll() {
        while (!m_held.empty())
            answer();
    }
    // Drops unanswered work, as a quit would.
    void drop() { m_held.clear(); }

    // Open to the tests, which plant items here directly, without save() and its filing by source.
    std::map<std::string, SavedPlan> plans;
    bool failing = false;
    int saves = 0;
    std::vector<Interaction> interactions;

  private:
    std::deque<std::function<void()>> m_held;
};

// One launch of the app: a monitor over a defaults store and a vault that outlive it.
struct Rig {
    Rig() { launch(); }
    // Empties the queue first, so no callback of the monitor is still stored in the vault while
    // the members are destroyed.
    ~Rig() { vault->drop(); }

    void launch() {
        monitor = Monitor::create(scheduler, clock, &defaults, vault, transport);
        // snapshotCalls is not reset by a relaunch; it counts over the life of the Rig.
        monitor->setOnSnapshot([this] { ++snapshotCalls; });
    }
    // The order imitates a quit: unanswered vault work is lost, the old monitor goes, and only
    // then does a new one read the defaults. Clock, transport and stored items carry over.
    void relaunch() {
        vault->drop();
        monitor.reset();
        launch();
    }
    // Runs posted work, whereas wait() moves the clock and so lets timers fire.
    void settle() { scheduler.runPosted(); }
    void connect(PlanEndpoint endpoint, Monitor::Remember remember = Monitor::Remember::no,
                 const std::string& key = kKey) {
        monitor->connect(endpoint, key, remember);
        settle();
    }
    // A good reply for whichever endpoint the oldest waiting request went to.
    bool replyGood(double percent = 10) {
        // The reset is set from the current fake time, so the window is still running however far
        // wait() has moved the clock.
        return transport->reply(200, openCodeBody(percent, clock.now() + 3600));
    }
    bool replyBalance() { return transport->reply(200, kBalanceBody); }
    void wait(double seconds) { scheduler.advance(seconds); }
    // A missing entry and an empty list look alike here; tests that must tell them apart ask
    // defaults.value() directly.
    std::vector<std::string> stored(std::string_view key) const {
        return defaults.stringArray(key).value_or(std::vector<std::string>{});
    }
    std::optional<SubscriptionIssue> error(const std::string& source) const {
        auto it = monitor->errors().find(source);
        if (it == monitor->errors().end()) return std::nullopt;
        return it->second;
    }
    // An empty string stands for no message.
    std::string vaultError(const std::string& source) const {
        auto it = monitor->vaultErrors().find(source);
        return it == monitor->vaultErrors().end() ? std::string() : it->second;
    }
    // A source saved by an earlier launch.
    void plantSaved(PlanEndpoint endpoint, const std::string& key = kKey) {
        vault->plans.insert_or_assign(std::string(endpoint.source()), SavedPlan{endpoint, key});
        // Writes a list with just this source, replacing what was stored, and relaunches because
        // the monitor takes the list in when it is created.
        defaults.setValue(Monitor::kSavedPlansKey, Json::array({std::string(endpoint.source())}));
        relaunch();
    }

    // The scheduler is built from the clock and so must be declared after it. Members are
    // destroyed in reverse order, which makes the monitor go before the things it was given.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<HeldVault> vault = std::make_shared<HeldVault>();
    std::shared_ptr<Monitor> monitor;
    int snapshotCalls = 0;
};

// Deriving from Rig lets the tests use its helpers without a prefix. Table tests create a Rig per
// row instead, so that no row inherits state from the one before.
class SubscriptionMonitorTest : public ::testing::Test, public Rig {};

// MARK: fetch outcomes

TEST(SubscriptionMonitorFetch, EachOutcomeIsAppliedAndDecidesWhetherPollingGoesOn) {
    enum class Kept { value, removed };
    struct Row {
        const char* name;
        PlanEndpoint endpoint;
        // Gets the time of the second poll, because a reset must be placed relative to the moment
        // the reply is handled.
        std::function<void(FakeTransport&, Date)> answer;
        std::optional<SubscriptionIssue> issue;
        Kept value;  // the snapshot, or the balance for DeepSeek
        bool polls;
    };
    auto status = [](long code, std::string body = {}) {
        return [code, body](FakeTransport& t, Date) { t.reply(code, body); };
    };
    auto failure = [](HttpFailure f) { return [f](FakeTransport& t, Date) { t.fail(f); }; };
    auto windows = [](double shift) {
        return [shift](FakeTransport& t, Date now) { t.reply(200, openCodeBody(50, now + shift)); };
    };
    using I = SubscriptionIssue;
    // Three results are told apart: a success, a failure that keeps the old value, and one that
    // removes it. A window that has run out removes the snapshot yet polling goes on; 401 and 403
    // remove the value and end polling.
    const Row rows[] = {
        {"200", PlanEndpoint::openCodeGo, windows(3600), std::nullopt, Kept::value, true},
        {"all reset", PlanEndpoint::openCodeGo, windows(-60), I::expired, Kept::removed, true},
        {"no window", PlanEndpoint::openCodeGo, status(200, "{}"), I::missing, Kept::value, true},
        {"500", PlanEndpoint::openCodeGo, status(500), I::unavailable, Kept::value, true},
        {"redirect", PlanEndpoint::openCodeGo, status(302), I::unavailable, Kept::value, true},
        {"offline", PlanEndpoint::openCodeGo, failure(HttpFailure::notConnected), I::offline,
         Kept::value, true},
        {"lost", PlanEndpoint::openCodeGo, failure(HttpFailure::connectionLost), I::offline,
         Kept::value, true},
        {"timeout", PlanEndpoint::openCodeGo, failure(HttpFailure::timedOut), I::timeout,
         Kept::value, true},
        {"not http", PlanEndpoint::openCodeGo, failure(HttpFailure::badServerResponse),
         I::unavailable, Kept::value, true},
        {"401", PlanEndpoint::openCodeGo, status(401), I::rejected, Kept::removed, false},
        {"403", PlanEndpoint::openCodeGo, status(403), I::rejected, Kept::removed, false},
        {"balance 200", PlanEndpoint::deepSeek, status(200, kBalanceBody), std::nullopt,
         Kept::value, true},
        {"no amount", PlanEndpoint::deepSeek, status(200, "{}"), I::missingBalance, Kept::value,
         true},
        {"balance 401", PlanEndpoint::deepSeek, status(401), I::rejected, Kept::removed, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        std::string source(row.endpoint.source());
        bool deepSeek = row.endpoint == PlanEndpoint::deepSeek;
        r.connect(row.endpoint);
        // The first fetch succeeds so that there is a value for the second outcome to keep or
        // remove.
        ASSERT_TRUE(deepSeek ? r.replyBalance() : r.replyGood());
        r.wait(Monitor::kPollInterval);
        ASSERT_EQ(r.transport->pending(), 1u);
        row.answer(*r.transport, r.clock.now());

        EXPECT_EQ(r.error(source), row.issue);
        bool hasValue =
            deepSeek ? r.monitor->balance().has_value() : r.monitor->snapshots().count(source) > 0;
        EXPECT_EQ(hasValue, row.value == Kept::value);
        // The balance endpoint never writes a snapshot; the plan endpoints never a balance.
        if (deepSeek) {
            EXPECT_TRUE(r.monitor->snapshots().empty());
        } else {
            EXPECT_FALSE(r.monitor->balance().has_value());
        }
        // The first success made one call and a second success makes another. Failures add none,
        // not even the row where the snapshot is removed.
        EXPECT_EQ(r.snapshotCalls, row.issue ? 1 : 2);
        EXPECT_TRUE(r.monitor->refreshing().empty());
        // A rejection also drops the connection, so having an endpoint and polling on go together
        // here.
        EXPECT_EQ(r.monitor->endpoint(source).has_value(), row.polls);

        // Splitting the interval shows that the next request comes at its end and not earlier.
        r.wait(Monitor::kPollInterval - 1);
        EXPECT_EQ(r.transport->pending(), 0u);
        r.wait(1);
        EXPECT_EQ(r.transport->pending(), row.polls ? 1u : 0u);
    }
}

TEST_F(SubscriptionMonitorTest, TheSnapshotHoldsTheCurrentWindowsAndALaterSuccessClearsAFailure) {
    connect(PlanEndpoint::openCodeGo);
    ASSERT_EQ(transport->pending(), 1u);
    EXPECT_EQ(monitor->refreshing(), std::set<std::string>{kOpenCode});
    EXPECT_EQ(FakeTransport::header(transport->lastRequest(), "Authorization"), "Bearer " + kKey);
    // Starts with a failure, so that the success below has an error to clear.
    ASSERT_TRUE(transport->reply(500));
    EXPECT_EQ(error(kOpenCode), SubscriptionIssue::unavailable);

    wait(Monitor::kPollInterval);
    // Taken before the reply, since the snapshot is dated by when it is handled and not by
    // anything in the body.
    Date handled = clock.now();
    ASSERT_TRUE(transport->reply(200, openCodeBody(25, handled + 600)));
    EXPECT_EQ(error(kOpenCode), std::nullopt);
    ASSERT_EQ(monitor->snapshots().count(kOpenCode), 1u);
    const UsageSnapshot& snapshot = monitor->snapshots().at(kOpenCode);
    EXPECT_EQ(snapshot.source, kOpenCode);
    EXPECT_EQ(snapshot.date, handled);
    ASSERT_EQ(snapshot.quota.size(), 1u);
    EXPECT_EQ(snapshot.quota[0], (WindowLimit{300, 25, handled + 600}));
    EXPECT_FALSE(snapshot.context.has_value());
    EXPECT_TRUE(snapshot.model.empty());
}

// MARK: polling

TEST_F(SubscriptionMonitorTest, RefreshAndRetryRestartTheCycleButNeverOverlapAFetch) {
    // This request stays unanswered, so the refresh and the retry both meet a fetch in flight.
    connect(PlanEndpoint::openCodeGo);
    monitor->refresh();
    monitor->retry(kOpenCode);
    settle();
    EXPECT_EQ(transport->requests().size(), 1u) << "a fetch in flight is left alone";
    replyGood();

    // The first cycle would fire at 300 s. Refreshing at 100 s moves the next fetch to 400 s,
    // which the two waits below bracket.
    wait(100);
    monitor->refresh();
    settle();
    ASSERT_EQ(transport->requests().size(), 2u);
    replyGood();
    // The old cycle is gone: nothing at 300 s from the first fetch, one at 300 s from this one.
    wait(Monitor::kPollInterval - 1);
    EXPECT_EQ(transport->requests().size(), 2u);
    wait(1);
    EXPECT_EQ(transport->requests().size(), 3u);
    // The third request is unanswered, and the next timer is set only after a reply.
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "one job per source";
}

TEST_F(SubscriptionMonitorTest, PollingEndsWhenTheMonitorIsGone) {
    connect(PlanEndpoint::openCodeGo);
    replyGood();
    // The timer set by the reply is still in the scheduler; firing it must not reach the destroyed
    // monitor.
    monitor.reset();
    wait(3 * Monitor::kPollInterval);
    EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(SubscriptionMonitorTest, ARejectedSourceIsNotRetried) {
    connect(PlanEndpoint::openCodeGo);
    transport->reply(401);
    // After a rejection there is no connection left, so retry and refresh send nothing, and the
    // error stays visible.
    monitor->retry(kOpenCode);
    monitor->refresh();
    settle();
    EXPECT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(error(kOpenCode), SubscriptionIssue::rejected);
}

// MARK: races

TEST(SubscriptionMonitorRaces, AReplyAfterAPauseAStopOrANewConnectionIsDropped) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> during;
        long lateStatus;
        // A pause keeps the connection, hiding and disconnecting end it, and a new key replaces
        // it.
        bool connected;  // after the action
    };
    const Row rows[] = {
        {"pause", [](Rig& r) { r.monitor->setPaused(Monitor::Paused::yes, kOpenCode); }, 200, true},
        {"pause, late 401", [](Rig& r) { r.monitor->setPaused(Monitor::Paused::yes, kOpenCode); },
         401, true},
        {"hide", [](Rig& r) { r.monitor->setHidden(Monitor::Hidden::yes, kOpenCode); }, 200, false},
        {"disconnect", [](Rig& r) { r.monitor->disconnect(kOpenCode); }, 200, false},
        {"disconnect, late 401", [](Rig& r) { r.monitor->disconnect(kOpenCode); }, 401, false},
        {"new key",
         [](Rig& r) { r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::no, "sk-other"); },
         200, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.connect(PlanEndpoint::openCodeGo);
        // A success, then a 500, then a third fetch left waiting: the source now has a snapshot,
        // an error and a refreshing mark, so a change to any of them by the late reply would show.
        r.replyGood(10);
        r.wait(Monitor::kPollInterval);
        r.transport->reply(500);
        r.wait(Monitor::kPollInterval);
        ASSERT_EQ(r.transport->pending(), 1u);
        ASSERT_EQ(r.monitor->refreshing().count(kOpenCode), 1u);

        row.during(r);
        // These are copies, taken after the action but before the late reply; the comparisons
        // below measure the reply alone.
        auto snapshots = r.monitor->snapshots();
        auto errors = r.monitor->errors();
        auto refreshing = r.monitor->refreshing();
        size_t requests = r.transport->requests().size();
        EXPECT_EQ(r.monitor->endpoint(kOpenCode).has_value(), row.connected);

        // The old request is the oldest one waiting.
        ASSERT_TRUE(r.transport->reply(row.lateStatus, openCodeBody(90, r.clock.now() + 3600)));
        r.settle();
        EXPECT_EQ(r.monitor->snapshots(), snapshots);
        EXPECT_EQ(r.monitor->errors(), errors);
        EXPECT_EQ(r.monitor->refreshing(), refreshing);
        EXPECT_EQ(r.monitor->endpoint(kOpenCode).has_value(), row.connected);
        // Just the first success counts, also in the disconnect rows, where the snapshot is
        // removed without a call.
        EXPECT_EQ(r.snapshotCalls, 1);
        EXPECT_EQ(r.transport->requests().size(), requests);
        // The dropped reply scheduled nothing.
        r.wait(Monitor::kPollInterval);
        // With a new key the count stands still for another reason: its own request is still
        // waiting, and no timer is set until it is answered.
        EXPECT_EQ(r.transport->requests().size(), requests);
    }
}

TEST_F(SubscriptionMonitorTest, PausingDuringAFetchKeepsTheOldStateAndResumingFetchesAtOnce) {
    connect(PlanEndpoint::openCodeGo);
    replyGood(10);
    auto before = monitor->snapshots();
    wait(Monitor::kPollInterval);
    monitor->setPaused(Monitor::Paused::yes, kOpenCode);
    EXPECT_TRUE(monitor->refreshing().empty()) << "cleared at once";
    // A good reply with another percentage, so that applying it would change the snapshot.
    transport->reply(200, openCodeBody(80, clock.now() + 3600));
    EXPECT_EQ(monitor->snapshots(), before);
    wait(10 * Monitor::kPollInterval);
    // Two requests in all: the first one and the one that was in flight when the pause came.
    EXPECT_EQ(transport->requests().size(), 2u) << "a paused source does not poll";

    monitor->setPaused(Monitor::Paused::no, kOpenCode);
    settle();
    ASSERT_EQ(transport->pending(), 1u);
    replyGood(30);
    // The new figure shows that replies are applied again after the resume.
    EXPECT_EQ(monitor->snapshots().at(kOpenCode).quota.at(0).used, 30);
}

TEST_F(SubscriptionMonitorTest, ANewConnectionAppliesOnlyItsOwnReply) {
    connect(PlanEndpoint::miniMax);
    // Both MiniMax endpoints share a source, so this replaces the first connection, while its
    // request stays in the transport. Kimi is a source of its own and is not affected.
    connect(PlanEndpoint::miniMaxCN, Monitor::Remember::no, "sk-china");
    connect(PlanEndpoint::kimi);
    EXPECT_EQ(monitor->endpoint(kMiniMax), PlanEndpoint(PlanEndpoint::miniMaxCN));
    EXPECT_EQ(monitor->endpoint("Kimi"), PlanEndpoint(PlanEndpoint::kimi));
    ASSERT_EQ(transport->pending(), 3u);
    EXPECT_EQ(transport->requests()[1].url, PlanEndpoint(PlanEndpoint::miniMaxCN).url());

    // Were this 401 applied by source alone, it would end the new connection with an error meant
    // for the old key.
    transport->reply(401);  // the replaced international request
    EXPECT_EQ(error(kMiniMax), std::nullopt);
    EXPECT_EQ(monitor->endpoint(kMiniMax), PlanEndpoint(PlanEndpoint::miniMaxCN));
    // Answers the second request, now the oldest; end_time is in Unix seconds, an hour ahead.
    transport->reply(
        200, R"({"model_remains":[{"model_name":"general",)"
             R"("current_interval_used_percent":40,"end_time":)" +
                 std::to_string(static_cast<long long>(clock.now() + kUnixOffset + 3600)) + "}]}");
    EXPECT_EQ(monitor->snapshots().at(kMiniMax).quota.at(0).used, 40);
    EXPECT_EQ(monitor->refreshing(), std::set<std::string>{"Kimi"});
}

TEST_F(SubscriptionMonitorTest, ARejectionWhileTheKeyIsBeingSavedEndsSavedAndRejected) {
    connect(PlanEndpoint::openCodeGo, Monitor::Remember::yes);
    replyGood();
    // The first success has started the save, and the held vault leaves it open for the steps
    // below.
    ASSERT_EQ(vault->waiting(), 1u);
    EXPECT_EQ(monitor->vaultBusy(), std::set<std::string>{kOpenCode});

    // While saving: connect and disconnect are ignored, retry still fetches.
    monitor->connect(PlanEndpoint::openCodeGo, "sk-other", Monitor::Remember::no);
    monitor->disconnect(kOpenCode);
    monitor->retry(kOpenCode);
    settle();
    EXPECT_EQ(monitor->endpoint(kOpenCode), PlanEndpoint(PlanEndpoint::openCodeGo));
    ASSERT_EQ(transport->pending(), 1u);
    EXPECT_EQ(FakeTransport::header(transport->lastRequest(), "Authorization"), "Bearer " + kKey);

    // Ends the connection while its save is still under way; the save is not cancelled.
    transport->reply(401);
    EXPECT_FALSE(monitor->endpoint(kOpenCode).has_value());
    EXPECT_EQ(error(kOpenCode), SubscriptionIssue::rejected);

    vault->answer();  // the save lands after the rejection
    EXPECT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});
    EXPECT_EQ(stored(Monitor::kSavedPlansKey), std::vector<std::string>{kOpenCode});
    EXPECT_EQ(vault->plans.at(kOpenCode), (SavedPlan{PlanEndpoint::openCodeGo, kKey}));
    // The saved key is what the source comes back from, and it is rejected again.
    ASSERT_EQ(vault->waiting(), 1u);
    // The end of the save started this load without a call from the test: the source was saved but
    // had no connection.
    vault->answer();
    settle();
    ASSERT_EQ(transport->pending(), 1u);
    transport->reply(403);
    EXPECT_EQ(error(kOpenCode), SubscriptionIssue::rejected);
    EXPECT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});
    // Coming back from the vault does not cause a second save of the same key.
    EXPECT_EQ(vault->saves, 1);
    EXPECT_TRUE(monitor->vaultBusy().empty());
}

// MARK: connect

TEST_F(SubscriptionMonitorTest, KeysAreTrimmedAndAnUnusableKeyLeavesTheConnectionRunning) {
    struct Row {
        const char* key;
        // The key expected in the header after trimming.
        const char* sent;  // null: refused
    };
    // White space is cut at both ends, including the Unicode kinds in the second row. A space
    // inside remains and makes the key invalid, as does the non-ASCII letter.
    const Row rows[] = {
        {"  sk-1 \n", "sk-1"},
        {"\xC2\xA0sk-1\xE2\x80\xA8", "sk-1"},  // no-break space, line separator
        {" \n\t ", nullptr},
        {"sk 1", nullptr},
        {"sk-\xC3\xA9", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        Rig r;
        // A working connection comes first, so a refused key has something it could wrongly
        // replace.
        r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::no, "sk-first");
        r.replyGood();
        r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::no, row.key);
        if (row.sent) {
            EXPECT_EQ(r.error(kOpenCode), std::nullopt);
            ASSERT_EQ(r.transport->pending(), 1u);
            EXPECT_EQ(FakeTransport::header(r.transport->lastRequest(), "Authorization"),
                      std::string("Bearer ") + row.sent);
            continue;
        }
        EXPECT_EQ(r.error(kOpenCode), SubscriptionIssue::invalidKey);
        EXPECT_EQ(r.transport->pending(), 0u);
        // No new request was sent for the refused key, and the timer of the first connection was
        // left as it was.
        r.wait(Monitor::kPollInterval);
        ASSERT_EQ(r.transport->pending(), 1u) << "the old connection polls on";
        EXPECT_EQ(FakeTransport::header(r.transport->lastRequest(), "Authorization"),
                  "Bearer sk-first");
    }
}

TEST(SubscriptionMonitorConnect, IsIgnoredWhileVaultBusySavedOrHidden) {
    struct Row {
        const char* name;
        std::function<void(Rig&)> setUp;
    };
    const Row rows[] = {
        {"saving",
         [](Rig& r) {
             r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::yes);
             r.replyGood();
         }},
        {"saved", [](Rig& r) { r.plantSaved(PlanEndpoint::openCodeGo); }},
        {"hidden", [](Rig& r) { r.monitor->setHidden(Monitor::Hidden::yes, kOpenCode); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        row.setUp(r);
        auto endpoint = r.monitor->endpoint(kOpenCode);
        size_t requests = r.transport->requests().size();
        // Two attempts with different purposes: the first key is invalid and would leave an
        // invalidKey error if it were checked before being ignored, the second is valid and would
        // start a fetch.
        r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::no, "bad key");
        r.connect(PlanEndpoint::openCodeGo, Monitor::Remember::no, "sk-new");
        EXPECT_EQ(r.monitor->endpoint(kOpenCode), endpoint);
        EXPECT_EQ(r.transport->requests().size(), requests);
        EXPECT_EQ(r.error(kOpenCode), std::nullopt);
    }
}

TEST_F(SubscriptionMonitorTest, ARememberedKeyIsSavedOnceAfterItsFirstSuccess) {
    connect(PlanEndpoint::openCodeGo, Monitor::Remember::yes, " " + kKey + "\n");
    // The first fetch fails, so the save has to wait for the next poll.
    transport->reply(500);
    EXPECT_EQ(vault->saves, 0) << "a key that has not worked is not kept";
    wait(Monitor::kPollInterval);
    replyGood();
    EXPECT_EQ(vault->saves, 1);
    EXPECT_TRUE(monitor->saved().empty()) << "saved only once the vault says so";
    vault->answerAll();
    EXPECT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});
    EXPECT_EQ(stored(Monitor::kSavedPlansKey), std::vector<std::string>{kOpenCode});
    // What is stored is the trimmed key, without the blank and newline given to connect().
    EXPECT_EQ(vault->plans.at(kOpenCode).key, kKey);
    // Later successes must not ask the vault again.
    for (int i = 0; i < 3; ++i) {
        wait(Monitor::kPollInterval);
        replyGood();
    }
    EXPECT_EQ(vault->saves, 1);
    EXPECT_EQ(vault->waiting(), 0u);
    // The key never reaches the defaults store.
    EXPECT_EQ(defaults.value(Monitor::kSavedPlansKey)->dump().find(kKey), std::string::npos);
}

TEST_F(SubscriptionMonitorTest, WithoutRememberOrWithAFailingVaultNothingIsSaved) {
    connect(PlanEndpoint::openCodeGo, Monitor::Remember::no);
    replyGood();
    EXPECT_EQ(vault->saves, 0);

    connect(PlanEndpoint::deepSeek, Monitor::Remember::yes);
    // Set before the balance arrives; that success queues the save, and answering it then fails.
    vault->failing = true;
    replyBalance();
    vault->answerAll();
    EXPECT_EQ(vaultError(kDeepSeek), Monitor::kMessageSaveFailed);
    EXPECT_TRUE(monitor->saved().empty());
    // Checks that the entry was never written, which is more than an empty list would show.
    EXPECT_FALSE(defaults.value(Monitor::kSavedPlansKey).has_value());
    EXPECT_TRUE(monitor->vaultBusy().empty());
    EXPECT_EQ(monitor->endpoint(kDeepSeek), PlanEndpoint(PlanEndpoint::deepSeek))
        << "the connection stays for this session";
    wait(Monitor::kPollInterval);
    replyBalance();
    // A failed save is not tried again at the next success.
    EXPECT_EQ(vault->saves, 1);
}

// MARK: disconnect and restore

TEST_F(SubscriptionMonitorTest, DisconnectMarksTheDeletionBeforeItStartsAndClearsItAfter) {
    plantSaved(PlanEndpoint::openCodeGo);
    monitor->restoreSaved();
    vault->answer();
    settle();
    // The rejection ends the connection but leaves the key in the vault, so disconnect still has
    // something to delete.
    transport->reply(401);
    ASSERT_EQ(error(kOpenCode), SubscriptionIssue::rejected);

    monitor->disconnect(kOpenCode);
    EXPECT_EQ(error(kOpenCode), std::nullopt) << "the rejection goes at once";
    // Written before the vault answers: if the app quits now, the next launch still knows that the
    // key has to go.
    EXPECT_EQ(stored(Monitor::kPendingDeletionKey), std::vector<std::string>{kOpenCode});
    EXPECT_EQ(monitor->vaultBusy(), std::set<std::string>{kOpenCode});
    // Refused, since loading now could bring back a key that is being deleted.
    monitor->restore(kOpenCode, Interaction::allowed);
    EXPECT_EQ(vault->waiting(), 1u) << "no load while the delete runs";
    EXPECT_EQ(vaultError(kOpenCode), Monitor::kMessageDeleteFailed);

    vault->answer();
    EXPECT_TRUE(monitor->pendingDeletion().empty());
    EXPECT_TRUE(stored(Monitor::kPendingDeletionKey).empty());
    EXPECT_TRUE(monitor->saved().empty());
    EXPECT_TRUE(stored(Monitor::kSavedPlansKey).empty());
    EXPECT_TRUE(vault->plans.empty());
    EXPECT_TRUE(monitor->vaultBusy().empty());
    // The refused restore had set a message; the successful delete has to clear it.
    EXPECT_EQ(vaultError(kOpenCode), "") << "the key is gone: no message says it stayed";
}

TEST_F(SubscriptionMonitorTest, DisconnectClearsTheBalanceOnlyForDeepSeek) {
    connect(PlanEndpoint::deepSeek);
    replyBalance();
    connect(PlanEndpoint::openCodeGo);
    replyGood();
    monitor->disconnect(kOpenCode);
    // Ending another source leaves the balance alone, although it is held once and not per source.
    EXPECT_TRUE(monitor->balance().has_value());
    EXPECT_TRUE(monitor->snapshots().empty());
    monitor->disconnect(kDeepSeek);
    EXPECT_FALSE(monitor->balance().has_value());
    EXPECT_EQ(vault->waiting(), 0u) << "nothing saved, nothing to delete";
    // With no saved key the pending list is not even created.
    EXPECT_FALSE(defaults.value(Monitor::kPendingDeletionKey).has_value());
}

TEST(SubscriptionMonitorRestore, OutcomesOfALoad) {
    struct Row {
        const char* name;
        // Without a value the account is empty, which differs from a vault that fails.
        std::optional<SavedPlan> item;  // under the "OpenCode" account
        bool failing;
        std::string message;
        bool connected;
        // Only an item that is really absent is struck from the saved list. A failed load or an
        // unusable item stays listed, so it can be tried or deleted later.
        bool staysSaved;
    };
    const Row rows[] = {
        {"good", SavedPlan{PlanEndpoint::openCodeGo, kKey}, false, "", true, true},
        {"no item", std::nullopt, false, std::string(Monitor::kMessageNotFound), false, false},
        {"load fails", SavedPlan{PlanEndpoint::openCodeGo, kKey}, true,
         std::string(Monitor::kMessageNoAccess), false, true},
        {"other source", SavedPlan{PlanEndpoint::kimi, kKey}, false,
         std::string(Monitor::kMessageNoAccess), false, true},
        {"invalid key", SavedPlan{PlanEndpoint::openCodeGo, "sk 1"}, false,
         std::string(Monitor::kMessageNoAccess), false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.plantSaved(PlanEndpoint::openCodeGo);
        // plantSaved() has put a good item there; it makes way for the item of the row, while the
        // saved list keeps the source.
        r.vault->plans.clear();
        if (row.item) r.vault->plans.emplace(kOpenCode, *row.item);
        r.vault->failing = row.failing;
        r.monitor->restore(kOpenCode, Interaction::allowed);
        r.monitor->restore(kOpenCode, Interaction::allowed);  // busy: refused
        ASSERT_EQ(r.vault->waiting(), 1u);
        // Also shows that the second call never reached the vault.
        EXPECT_EQ(r.vault->interactions, std::vector<Interaction>{Interaction::allowed});
        r.vault->answer();
        r.settle();
        EXPECT_EQ(r.vaultError(kOpenCode), row.message);
        EXPECT_EQ(r.monitor->endpoint(kOpenCode).has_value(), row.connected);
        EXPECT_EQ(r.transport->pending(), row.connected ? 1u : 0u);
        EXPECT_EQ(r.monitor->saved().count(kOpenCode) > 0, row.staysSaved);
        EXPECT_EQ(r.stored(Monitor::kSavedPlansKey).size(), row.staysSaved ? 1u : 0u);
        EXPECT_TRUE(r.monitor->vaultBusy().empty());
        if (row.connected) {
            r.replyGood();
            EXPECT_EQ(r.vault->saves, 0) << "a restored key is not saved again";
        }
    }
}

TEST_F(SubscriptionMonitorTest, ASourcePausedOrHiddenWhileLoadingIsNotConnected) {
    plantSaved(PlanEndpoint::openCodeGo);
    monitor->restoreSaved();
    // The load is already under way, so the pause has to be looked at again when the answer comes.
    monitor->setPaused(Monitor::Paused::yes, kOpenCode);
    vault->answer();
    settle();
    EXPECT_FALSE(monitor->endpoint(kOpenCode).has_value());
    EXPECT_EQ(transport->pending(), 0u);

    // Resuming a saved source without a connection restores it without asking.
    monitor->setPaused(Monitor::Paused::no, kOpenCode);
    ASSERT_EQ(vault->waiting(), 1u);
    // The resume is not taken as leave to prompt for the key.
    EXPECT_EQ(vault->interactions.back(), Interaction::forbidden);
    // The same race with hiding in place of a pause; the load started by the resume is still
    // waiting.
    monitor->setHidden(Monitor::Hidden::yes, kOpenCode);
    vault->answer();
    settle();
    EXPECT_FALSE(monitor->endpoint(kOpenCode).has_value());

    // Showing the source again starts a fresh load, answered on the next line.
    monitor->setHidden(Monitor::Hidden::no, kOpenCode);
    vault->answer();
    settle();
    EXPECT_EQ(monitor->endpoint(kOpenCode), PlanEndpoint(PlanEndpoint::openCodeGo));
    EXPECT_EQ(transport->pending(), 1u);
}

TEST_F(SubscriptionMonitorTest, AConnectionMadeWhilePausedWaitsForTheResume) {
    monitor->setPaused(Monitor::Paused::yes, kOpenCode);
    connect(PlanEndpoint::openCodeGo);
    // The connection is accepted during the pause and keeps its key; only the fetch is put off.
    EXPECT_EQ(monitor->endpoint(kOpenCode), PlanEndpoint(PlanEndpoint::openCodeGo));
    EXPECT_EQ(transport->pending(), 0u);
    monitor->retry(kOpenCode);
    monitor->refresh();
    settle();
    EXPECT_EQ(transport->pending(), 0u);
    // Nothing has to be entered again: the resume uses the key given while paused.
    monitor->setPaused(Monitor::Paused::no, kOpenCode);
    settle();
    EXPECT_EQ(transport->pending(), 1u);
}

// MARK: restarts

TEST_F(SubscriptionMonitorTest, AFailedDeleteSurvivesRestartsUntilADisconnectSucceeds) {
    connect(PlanEndpoint::openCodeGo, Monitor::Remember::yes);
    replyGood();
    vault->answerAll();
    ASSERT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});

    // The save has succeeded by now, so only the delete fails.
    vault->failing = true;
    monitor->disconnect(kOpenCode);
    vault->answer();
    EXPECT_EQ(vaultError(kOpenCode), Monitor::kMessageDeleteFailed);
    EXPECT_TRUE(monitor->vaultBusy().empty());

    // Two launches, because reading the mark once must not use it up.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        relaunch();
        // The source is in both lists: its key still exists, and it is due for deletion.
        EXPECT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});
        EXPECT_EQ(monitor->pendingDeletion(), std::set<std::string>{kOpenCode});
        monitor->restoreSaved();
        settle();
        // The message is not stored; restoreSaved() sets it again from the pending mark.
        EXPECT_EQ(vaultError(kOpenCode), Monitor::kMessageDeleteFailed);
        EXPECT_FALSE(monitor->endpoint(kOpenCode).has_value());
        EXPECT_EQ(vault->waiting(), 0u) << "no load of a key that is to go";
    }

    vault->failing = false;
    monitor->disconnect(kOpenCode);
    vault->answer();
    // Another launch shows that the cleared lists were written out, not just changed in memory.
    relaunch();
    EXPECT_TRUE(monitor->saved().empty());
    EXPECT_TRUE(monitor->pendingDeletion().empty());
    EXPECT_TRUE(vault->plans.empty());
}

TEST_F(SubscriptionMonitorTest, ADeleteCutShortByAQuitIsStillPendingAtTheNextLaunch) {
    plantSaved(PlanEndpoint::deepSeek);
    monitor->disconnect(kDeepSeek);
    ASSERT_EQ(vault->waiting(), 1u);
    // relaunch() drops the waiting closure, so the delete neither succeeds nor fails and only the
    // mark is left.
    relaunch();  // the delete never answers
    EXPECT_EQ(monitor->pendingDeletion(), std::set<std::string>{kDeepSeek});
    monitor->restoreSaved();
    EXPECT_EQ(vaultError(kDeepSeek), Monitor::kMessageDeleteFailed);
    EXPECT_EQ(vault->waiting(), 0u);
}

TEST_F(SubscriptionMonitorTest, ASavedPlanComesBackAtLaunchWithoutAskingAndIsNotSavedAgain) {
    connect(PlanEndpoint::openCodeGo, Monitor::Remember::yes, "sk-kept");
    replyGood();
    vault->answerAll();
    relaunch();
    // Creating the monitor reads the list but loads no key; restoreSaved() has to be called for
    // that.
    EXPECT_FALSE(monitor->endpoint(kOpenCode).has_value());
    monitor->restoreSaved();
    ASSERT_EQ(vault->interactions.back(), Interaction::forbidden);
    vault->answer();
    settle();
    ASSERT_EQ(transport->pending(), 1u);
    EXPECT_EQ(FakeTransport::header(transport->lastRequest(), "Authorization"), "Bearer sk-kept");
    replyGood();
    // The single save is the one from the first launch.
    EXPECT_EQ(vault->saves, 1);
}

TEST(SubscriptionMonitorLaunch, StoredListsAreReadStrictly) {
    struct Row {
        const char* name;
        Json saved;
        Json pending;
        std::set<std::string> savedSet;
        std::set<std::string> pendingSet;
    };
    // "Codex" is dropped from the saved set but kept as a pending deletion. One element that is
    // not a string voids the whole list, so "Kimi" is lost there too.
    const Row rows[] = {
        {"plan sources only for saved",
         Json::array({"Codex", "Kimi"}),
         Json::array({"Codex", "Kimi"}),
         {"Kimi"},
         {"Codex", "Kimi"}},
        {"not an array", Json("Kimi"), Json(3), {}, {}},
        {"not all strings", Json::array({"Kimi", 3}), Json::array({"Kimi", nullptr}), {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        r.defaults.setValue(Monitor::kSavedPlansKey, row.saved);
        r.defaults.setValue(Monitor::kPendingDeletionKey, row.pending);
        // Both lists have to be in place before the monitor is created, as that is when they are
        // read.
        r.relaunch();
        EXPECT_EQ(r.monitor->saved(), row.savedSet);
        EXPECT_EQ(r.monitor->pendingDeletion(), row.pendingSet);
        EXPECT_EQ(*r.defaults.value(Monitor::kSavedPlansKey), row.saved) << "not written back";
    }
}

TEST_F(SubscriptionMonitorTest, AForeignNameInSavedPlansIsDroppedAtTheNextWrite) {
    defaults.setValue(Monitor::kSavedPlansKey, Json::array({"Codex", "OpenCode"}));
    relaunch();
    // A save for another source causes the next write, which puts out the whole list. "OpenCode"
    // survives in it although it was not restored in this session.
    connect(PlanEndpoint::deepSeek, Monitor::Remember::yes);
    replyBalance();
    vault->answerAll();
    EXPECT_EQ(stored(Monitor::kSavedPlansKey),
              (std::vector<std::string>{"DeepSeek Harness", "OpenCode"}));
}

TEST_F(SubscriptionMonitorTest, WithoutAnHttpClientEveryFetchIsUnavailableAndPollingGoesOn) {
    // Replaces the monitor made by the Rig, this time without a transport.
    monitor = Monitor::create(scheduler, clock, &defaults, vault, nullptr);
    monitor->connect(PlanEndpoint::openCodeGo, kKey, Monitor::Remember::no);
    settle();
    ASSERT_EQ(monitor->errors().count(kOpenCode), 1u);
    EXPECT_EQ(monitor->errors().at(kOpenCode), SubscriptionIssue::unavailable);
    EXPECT_TRUE(monitor->refreshing().empty());
    // The failure counts as an ordinary outcome, so the cycle continues.
    EXPECT_EQ(scheduler.pendingTimers(), 1u);  // the next try in 300 s
}

TEST_F(SubscriptionMonitorTest, WithoutADefaultsStoreNothingIsPersistedButTheVaultIsUsed) {
    // The Rig's defaults are left out of this monitor and so must still be untouched at the end.
    monitor = Monitor::create(scheduler, clock, nullptr, vault, transport);
    monitor->connect(PlanEndpoint::openCodeGo, kKey, Monitor::Remember::yes);
    settle();
    replyGood();
    vault->answerAll();
    EXPECT_EQ(monitor->saved(), std::set<std::string>{kOpenCode});
    EXPECT_EQ(vault->plans.count(kOpenCode), 1u);
    EXPECT_FALSE(defaults.value(Monitor::kSavedPlansKey).has_value());
}

// MARK: observers

TEST_F(SubscriptionMonitorTest, ObserversHearOfEachChangeBeforeItIsMade) {
    // Each call notes the size of `refreshing` at that moment, which tells whether the observer
    // ran before or after the change.
    std::vector<size_t> seen;
    auto id = monitor->addObserver([&] { seen.push_back(monitor->refreshing().size()); });
    connect(PlanEndpoint::openCodeGo);
    ASSERT_EQ(seen, std::vector<size_t>{0}) << "called before `refreshing` gained the source";
    replyGood();
    EXPECT_GE(seen.size(), 3u);  // the snapshot, then `refreshing` emptied
    // The last call still saw the source, so it came before the set was emptied.
    EXPECT_EQ(seen.back(), 1u);
    monitor->removeObserver(id);
    size_t count = seen.size();
    // A disconnect changes the state, so a removed observer that was still called would add to the
    // count.
    monitor->disconnect(kOpenCode);
    EXPECT_EQ(seen.size(), count);
}

}  // namespace
}  // namespace korvane
