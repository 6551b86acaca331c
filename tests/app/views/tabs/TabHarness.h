#pragma once
// A panel model and a view context for the tab tests: what ModelHarness gives, with the plan
// transport and the Codex read in the test's hands, and a recording workspace. `turn()` lets
// the model announce what changed.

#include <optional>
#include <string>
#include <utility>

#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"

namespace korvane::testing {

// 2026-03-02 12:00 UTC.
inline constexpr Date kTabNow = 794145600;

struct TabHarness : ModelHarness, ViewServices {
    explicit TabHarness(CodexLimitChecks::Read codexRead = noCodexRead())
        : ModelHarness(Options{.now = kTabNow, .codexRead = std::move(codexRead)}),
          ViewServices(clock, scheduler, Desktop::recorded) {}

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
};

}  // namespace korvane::testing
