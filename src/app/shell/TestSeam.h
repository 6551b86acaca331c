#pragma once
// What the whole-app tests read and do through the session bus when the app was started with
// KORVANE_TEST_SEAM=1: the state as one compact JSON object, and answering a queued request.
// Plain functions over the controller; main thread only.

#include <optional>
#include <string>

#include "app/shell/PanelController.h"
#include "platform/StatusItem.h"

namespace korvane {

struct WindowState {
    bool panelVisible = false;
    bool panelFocused = false;
    bool islandVisible = false;
};

// {"title", "tooltip", "sessions", "running", "waiting", "requests": [ids], "panelVisible",
// "panelFocused", "islandVisible", "shortcutUnavailable", "relayAvailable", "tab"}.
std::string seamState(const PanelController& controller, const StatusItem& item,
                      const WindowState& windows);

// Resolves the queued request `id` with `answer` (empty: hands it back); false when no such
// request waits.
bool seamAnswer(PanelModel& model, const std::string& id, const std::string& answer);

}  // namespace korvane
