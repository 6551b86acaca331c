#pragma once
// A panel model and a view context for the tab tests: what ModelHarness gives, with the plan
// transport and the Codex read in the test's hands, and a recording workspace. `turn()` lets
// the model announce what changed.

#include <memory>
#include <string>
#include <vector>

#include "app/model/ModelHarness.h"
#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"
#include "platform/Defaults.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/FakeWorkspace.h"
#include "support/InMemoryVault.h"

namespace korvane::testing {

// 2026-03-02 12:00 UTC.
inline constexpr Date kTabNow = 794145600;

struct TabHarness {
    explicit TabHarness(CodexLimitChecks::Read codexRead = noCodexRead())
        : transport(std::make_shared<FakeTransport>()),
          monitor(SubscriptionMonitor::create(
              scheduler, clock, &defaults, std::make_shared<InMemoryVault>(scheduler), transport)),
          model(PanelModel::Dependencies{.scheduler = scheduler,
                                         .clock = clock,
                                         .defaults = &defaults,
                                         .subscriptions = monitor,
                                         .codexRead = std::move(codexRead)}) {}

    void turn() { scheduler.runPosted(); }

    // Top-level sessions (and, with `parent`, sub-sessions) of `source`, the first read done.
    static AgentEvent session(const std::string& source, const std::string& id,
                              std::optional<std::string> parent = {}) {
        AgentEvent event;
        event.source = source;
        event.session = id;
        event.date = kTabNow - 60;
        event.title = "task " + id;
        event.parent = std::move(parent);
        return event;
    }

    FakeClock clock{kTabNow};
    FakeScheduler scheduler{clock};
    MemoryDefaults defaults;
    std::shared_ptr<FakeTransport> transport;
    std::shared_ptr<SubscriptionMonitor> monitor;
    PanelModel model;
    WorkerTicker workers{clock, scheduler};
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds{clock, scheduler};
    FakeWorkspace workspace;
    ViewContext context{clock, scheduler, workers, frames, artwork, seconds, &workspace};
};

}  // namespace korvane::testing
