/*
 * Tries the desktop app, the session's link and the project folder in turn, and stops at the first
 * that works. A missing app or a failed link falls through to the next attempt, while an installed
 * app that fails to start ends the search. Showing the folder leaves the panel open, unlike a
 * launch or a link.
 */
#include "app/model/SessionJump.h"

#include <sys/stat.h>

#include "core/DesktopBundles.h"

namespace korvane {

const std::set<std::string>& sessionLinkSchemes() {
    static const std::set<std::string> schemes = {"codex", "claude", "dsh"};
    return schemes;
}

SessionJump::SessionJump(PanelModel& model, Workspace& workspace, std::function<void()> hide)
    : m_model(model), m_workspace(workspace), m_hide(std::move(hide)) {}

JumpOutcome SessionJump::open(const AgentEvent& session) {
    auto bundle = desktopSessionBundles().find(session.source);
    if (bundle != desktopSessionBundles().end()) {
        if (std::optional<DesktopApp> app = m_workspace.application(bundle->second)) {
            if (m_workspace.launch(*app) != WorkspaceResult::done) {
                m_model.setNote("Не удалось открыть приложение");
                return JumpOutcome::launchFailed;
            }
            hideUnlessPinned();
            return JumpOutcome::launched;
        }
    }
    // The scheme set is passed along with the link because the destination comes from session
    // data.
    if (session.destination &&
        m_workspace.openLink(*session.destination, sessionLinkSchemes()) == WorkspaceResult::done) {
        hideUnlessPinned();
        return JumpOutcome::linked;
    }
    // The file manager is asked only for a folder: a regular file at the project path is not
    // opened, and a reveal that did not happen is not reported as one.
    struct stat st {};
    if (session.source != sources::kClaudeChat && session.project.starts_with('/') &&
        ::stat(session.project.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        m_workspace.reveal(session.project) == WorkspaceResult::done) {
        m_model.setNote("Открыта папка проекта");
        return JumpOutcome::revealed;
    }
    m_model.setNote("Окно сессии недоступно");
    return JumpOutcome::unavailable;
}

void SessionJump::hideUnlessPinned() {
    if (!m_model.pinned() && m_hide) m_hide();
}

}  // namespace korvane
