#pragma once
// A panel model for view and model tests: fake time, settings in memory, a subscription monitor
// on an in-memory vault with a fake transport the test may answer, and no Codex reads unless
// the test brings its own. Header-only, so only the test executables that link the app model
// need it (the model's and the views'; tests/support stays on the engine). Main thread only.

#include <memory>
#include <utility>
#include <vector>

#include "app/model/PanelModel.h"
#include "platform/Defaults.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/InMemoryVault.h"

namespace korvane::testing {

inline CodexLimitChecks::Read noCodexRead() {
    return [](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        done(std::nullopt);
        return nullptr;
    };
}

struct ModelHarness {
    struct Options {
        Date now = dateFromUnix(1.76e9);
        // Seeds the settings before the monitor and the model read them ("savedPlans", ...).
        Json stored = Json::object();
        CodexLimitChecks::Read codexRead = noCodexRead();
        // None: `vault`.
        std::shared_ptr<PlanVault> planVault = {};
    };

    explicit ModelHarness(Date now = dateFromUnix(1.76e9)) : ModelHarness(Options{.now = now}) {}
    explicit ModelHarness(Options options)
        : clock(options.now),
          monitor(seededMonitor(options)),
          model(PanelModel::Dependencies{.scheduler = scheduler,
                                         .clock = clock,
                                         .defaults = &defaults,
                                         .subscriptions = monitor,
                                         .codexRead = std::move(options.codexRead)}) {}

    // Announces whatever the turn changed.
    void turn() { scheduler.runPosted(); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<InMemoryVault> vault = std::make_shared<InMemoryVault>(scheduler);
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;

  private:
    std::shared_ptr<SubscriptionMonitor> seededMonitor(const Options& options) {
        if (!options.stored.empty()) defaults.setValues(options.stored);
        return SubscriptionMonitor::create(
            scheduler, clock, &defaults, options.planVault ? options.planVault : vault, transport);
    }
};

}  // namespace korvane::testing
