#pragma once
// A panel model and a view context for the tab tests: fake time, an in-memory settings store,
// a subscription monitor on a fake transport and vault, no Codex app server, and a recording
// workspace. `turn()` lets the model announce what changed.

#include <memory>
#include <string>
#include <vector>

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

inline CodexLimitChecks::Read idleCodexRead() {
    return [](CodexLimits::Completion done) -> CodexLimitChecks::Running {
        done(std::nullopt);
        return nullptr;
    };
}

struct TabHarness {
    explicit TabHarness(CodexLimitChecks::Read codexRead = idleCodexRead())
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
