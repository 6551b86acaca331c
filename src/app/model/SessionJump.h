#pragma once
// Opening a session from the panel: the agent's desktop app when its source has one and it is
// installed, else the session's own link (only of the schemes the readers build), else its
// project folder in the file manager; otherwise a footer note says the window is unavailable.
// A launch or a link that worked hides the panel unless it is pinned; every failure leaves a
// note in the model.
//
// Ownership: borrows the model and the workspace, which outlive it; `hide` is the
// controller's hide. Thread: main thread only (every workspace call returns at once).

#include <functional>
#include <set>
#include <string>

#include "app/model/PanelModel.h"
#include "core/AgentEvent.h"
#include "platform/Workspace.h"

namespace korvane {

// The schemes of the links the readers put in `AgentEvent::destination`.
const std::set<std::string>& sessionLinkSchemes();

enum class JumpOutcome {
    launched,      // the desktop app was started
    launchFailed,  // its app is installed but would not start: "Не удалось открыть приложение"
    linked,        // the session's link was opened
    revealed,      // the project folder was shown: "Открыта папка проекта"
    unavailable,   // nothing could open it: "Окно сессии недоступно"
};

class SessionJump {
  public:
    SessionJump(PanelModel& model, Workspace& workspace, std::function<void()> hide);

    // What `PanelModel::onJump` calls.
    JumpOutcome open(const AgentEvent& session);

  private:
    void hideUnlessPinned();

    PanelModel& m_model;
    Workspace& m_workspace;
    std::function<void()> m_hide;
};

}  // namespace korvane
