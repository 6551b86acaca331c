/*
 * Takes a key typed into the Kimi card through a fetch, into the keyring, back out at a second
 * start and away again. Two AppRun objects, one after the other, play the two starts; they share
 * the loop, defaults, transport and service name held by the fixture. The transport is fake and
 * answers when the test says so, while the loop, clock and keyring are real, so the test waits
 * with runUntil() for each asynchronous step. draw() must follow the wait and precede reading the
 * card's widgets.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/model/PanelModel.h"
#include "app/views/NamedChild.h"
#include "app/views/ViewServices.h"
#include "app/views/tabs/ConnectionControls.h"
#include "app/views/tabs/UsageCard.h"
#include "app/views/tabs/UsageFormat.h"
#include "platform/EventLoop.h"
#include "platform/LibsecretStore.h"
#include "support/FakeTransport.h"
#include "support/KeyringLock.h"
#include "support/KeyringProbe.h"
#include "support/PlanReplies.h"
#include "usage/plans/KeychainVault.h"

// The key form's "remember" against a real Secret Service: the private one of
// scripts/with-keyring.sh. Without it the test skips. This executable holds only the keyring
// tests, so it makes its own offscreen application.

namespace korvane {
namespace {

constexpr double kPatience = 5.0;
const std::string kKimi = "Kimi";

class OffscreenApplication final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Must be set before the QApplication is built, which is when Qt picks its platform
        // plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication refers to argc and argv for its whole life, so these are static and not
        // plain locals of SetUp().
        static int argc = 1;
        static char name[] = "keyring-tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QApplication> m_app;
};
// GoogleTest takes ownership of the pointer. Registering during static initialisation puts the
// environment in place before RUN_ALL_TESTS starts.
const auto* kApplication = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

using testing::keyringReachable;
using testing::named;

// One run of the app's plan side: a monitor on the keyring vault, the model, a Kimi card.
struct AppRun {
    AppRun(EventLoop& loop, const Clock& clock, Defaults& defaults, const std::string& service,
           std::shared_ptr<testing::FakeTransport> transport)
        : monitor(SubscriptionMonitor::create(
              loop, clock, &defaults,
              std::make_shared<KeychainVault>(service, std::make_unique<LibsecretStore>(), loop),
              transport)),
          model(PanelModel::Dependencies{.scheduler = loop,
                                         .clock = clock,
                                         .defaults = &defaults,
                                         .subscriptions = monitor,
                                         .codexRead = [](CodexLimits::Completion)
                                             -> CodexLimitChecks::Running { return nullptr; }}),
          views(clock, loop),
          format(QLocale::c(), "UTC"),
          card(model, views.context, format, {}) {
        report.id = kKimi;
        draw();
    }
    void draw() { card.update(report, UsageMode::subscriptions); }

    // Members are built in this order and destroyed in reverse: the model needs the monitor, and
    // the card is given the model, views.context and format, so the card stays last.
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;
    testing::ViewServices views;
    UsageFormat format;
    UsageReport report;
    UsageCard card;
};

class KeyringUsageCard : public ::testing::Test {
  protected:
    testing::KeyringLock m_keyringLock;
    void SetUp() override {
        // A skip leaves m_loop null and the test body out, but TearDown() still runs, hence its
        // check of m_loop.
        if (!keyringReachable()) GTEST_SKIP() << "no private Secret Service";
        m_loop = EventLoop::create();
        ASSERT_TRUE(m_loop);
    }
    void TearDown() override {
        // Clears the item even when an assertion ended the test halfway.
        if (m_loop) LibsecretStore().remove(m_service, kKimi);
    }

    // Runs the loop until `done` holds, for at most kPatience seconds of real time.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
        while (!done()) {
            // The condition is tested first, so one that already holds returns without running the
            // loop. The deadline is looked at between slices of 0.02 seconds, about 250 of them in
            // 5 seconds.
            if (std::chrono::steady_clock::now() > deadline) return false;
            m_loop->runFor(0.02);
        }
        return true;
    }

    std::string m_service = testing::uniqueService("dev.korvane.test.card.");
    std::unique_ptr<EventLoop> m_loop;
    SystemClock m_clock;
    MemoryDefaults m_defaults;
    std::shared_ptr<testing::FakeTransport> m_transport =
        std::make_shared<testing::FakeTransport>();
};

TEST_F(KeyringUsageCard, ARememberedKeyIsStoredAfterItsFetchAndRestoredAtTheNextStart) {
    const std::string reply = testing::kimiPlanReply({{300, 40, m_clock.now() + 3600}});
    {
        AppRun run(*m_loop, m_clock, m_defaults, m_service, m_transport);
        named<QPushButton>(&run.card, "planConnect")->click();
        // The test never touches the form's remember choice, so it relies on remembering being the
        // default.
        named<QLineEdit>(&run.card, "planKey")->setText("sk-kept-9");
        named<QPushButton>(&run.card, "planFetch")->click();
        ASSERT_TRUE(runUntil([&] { return m_transport->pending() == 1; }));
        // Nothing is stored before the key has passed a fetch.
        EXPECT_TRUE(run.monitor->saved().empty());
        ASSERT_TRUE(m_transport->reply(200, reply));
        // Both conditions matter: the name in saved() and no vault work left, as the code after
        // this block reads the store directly.
        ASSERT_TRUE(runUntil(
            [&] { return run.monitor->saved().count(kKimi) && run.monitor->vaultBusy().empty(); }));
        EXPECT_TRUE(run.monitor->vaultErrors().empty());
        run.draw();
        EXPECT_EQ(named<QPushButton>(&run.card, "planDisconnect")->text(), "Отключить и забыть");
    }
    // The result is nested: the outer optional is set when the read worked, the inner one when
    // there is an item. After the disconnect below, the outer is set and the inner empty.
    const auto stored = LibsecretStore().load(m_service, kKimi, Interaction::forbidden);
    ASSERT_TRUE(stored && *stored);
    const auto plan = SavedPlan::decode(**stored);
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (SavedPlan{PlanEndpoint::kimi, "sk-kept-9"}));

    // The next start restores it from the keyring and fetches with it.
    AppRun again(*m_loop, m_clock, m_defaults, m_service, m_transport);
    again.monitor->restoreSaved();
    ASSERT_TRUE(runUntil([&] { return m_transport->pending() == 1; }));
    EXPECT_EQ(testing::FakeTransport::header(m_transport->lastRequest(), "Authorization"),
              "Bearer sk-kept-9");
    ASSERT_TRUE(m_transport->reply(200, reply));
    ASSERT_TRUE(runUntil([&] { return again.monitor->refreshing().empty(); }));
    again.draw();
    EXPECT_EQ(again.monitor->endpoint(kKimi), PlanEndpoint(PlanEndpoint::kimi));
    auto* mark = named<QWidget>(&again.card, "planKeySaved");
    EXPECT_TRUE(mark && mark->isVisibleTo(&again.card));

    // "Отключить и забыть" deletes the item.
    named<QPushButton>(&again.card, "planDisconnect")->click();
    ASSERT_TRUE(runUntil([&] { return again.monitor->saved().empty(); }));
    const auto gone = LibsecretStore().load(m_service, kKimi, Interaction::forbidden);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

}  // namespace
}  // namespace korvane
