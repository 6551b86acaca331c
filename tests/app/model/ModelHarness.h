#pragma once
// A panel model for view and model tests: fake time, settings in memory, a subscription monitor
// on an in-memory vault with a transport that never reaches the network, and no Codex reads.
// Header-only, so only the test executables that link the app model need it (the model's and
// the views'; tests/support stays on the engine). Main thread only.

#include <memory>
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
    explicit ModelHarness(Date now = dateFromUnix(1.76e9))
        : clock(now),
          monitor(SubscriptionMonitor::create(scheduler, clock, &defaults,
                                              std::make_shared<InMemoryVault>(scheduler),
                                              std::make_shared<FakeTransport>())),
          model(PanelModel::Dependencies{.scheduler = scheduler,
                                         .clock = clock,
                                         .defaults = &defaults,
                                         .subscriptions = monitor,
                                         .codexRead = noCodexRead()}) {}

    // Announces whatever the turn changed.
    void turn() { scheduler.runPosted(); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;
};

}  // namespace korvane::testing
