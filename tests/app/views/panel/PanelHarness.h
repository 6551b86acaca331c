#pragma once
// The model harness with the view context the panel's views borrow (worker ticker, frames,
// artwork, second ticker) on the same fake time, and builders of sessions and requests.
// Header-only; main thread of the widget tests.

#include <functional>
#include <string>

#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"
#include "support/SessionFixtures.h"

namespace korvane::testing {

inline constexpr Date kPanelNow = 800000000;

struct PanelHarness : ModelHarness, ViewServices {
    PanelHarness() : ModelHarness(kPanelNow), ViewServices(clock, scheduler) {}

    static AgentEvent session(std::string id, Phase phase, Date date, std::string source = "Codex",
                              std::string project = "") {
        AgentEvent e = sessionEvent(std::move(id), phase, date, std::move(source));
        e.project = std::move(project);
        return e;
    }

    // A queued approval of session `id`, created now, whose hook event has `phase`; its reply
    // is dropped.
    void request(const std::string& id, Phase phase = Phase::idle) {
        model.accept(approvalRequest(session(id, phase, clock.now()), clock.now()),
                     [](std::string, std::function<void(bool)>) {});
    }
};

}  // namespace korvane::testing
