#pragma once
// A panel model on fake time (in-memory settings, a subscription monitor that reaches no
// keyring and no network) with the view context the panel's views borrow. Header-only; main
// thread of the widget tests.

#include <memory>
#include <string>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/InMemoryVault.h"
#include "support/SessionFixtures.h"

namespace korvane::testing {

inline constexpr Date kPanelNow = 800000000;

struct PanelHarness {
    PanelHarness()
        : monitor(SubscriptionMonitor::create(scheduler, clock, &memory,
                                              std::make_shared<InMemoryVault>(scheduler),
                                              std::make_shared<FakeTransport>())),
          model(PanelModel::Dependencies{
              .scheduler = scheduler,
              .clock = clock,
              .defaults = &memory,
              .subscriptions = monitor,
              .codexRead = [](CodexLimits::Completion done) -> CodexLimitChecks::Running {
                  done(std::nullopt);
                  return nullptr;
              }}) {}

    // Runs the posted work of the turn, the model's one notification included.
    void turn() { scheduler.runPosted(); }

    static AgentEvent session(std::string id, Phase phase, Date date, std::string source = "Codex",
                              std::string project = "") {
        AgentEvent e;
        e.source = std::move(source);
        e.session = std::move(id);
        e.phase = phase;
        e.date = date;
        e.title = "task " + e.session;
        e.project = std::move(project);
        return e;
    }

    // A queued approval of session `id`, created now, whose hook event has `phase`; its reply
    // is dropped.
    void request(const std::string& id, Phase phase = Phase::idle) {
        model.accept(approvalRequest(session(id, phase, clock.now()), clock.now()),
                     [](std::string, std::function<void(bool)>) {});
    }

    FakeClock clock{kPanelNow};
    FakeScheduler scheduler{clock};
    MemoryDefaults memory;
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;
    WorkerTicker workers{clock, scheduler};
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds{clock, scheduler};
    ViewContext context{clock, scheduler, workers, frames, artwork, seconds};
};

}  // namespace korvane::testing
