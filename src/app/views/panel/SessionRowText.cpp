/*
 * Turns one session record into the strings a session row shows and decides which of its extra
 * actions apply. The title is worked out first and the other texts build on it: the metadata line
 * compares the project with it, and the accessible label and tooltip include it. With
 * Presentation::on the texts are made only from the source, the phase, the sub-session count and
 * the action label. Nothing is stored between calls.
 */
#include "app/views/panel/SessionRowText.h"

#include <vector>

#include "core/DesktopBundles.h"
#include "core/Text.h"

namespace korvane {
namespace {

// Skips empty parts, so callers can pass optional fields without checking them: {"a", "", "b"}
// with ", " gives "a, b", and all-empty input gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::string subtasks(size_t children) {
    return children > 0 ? "Подзадач " + std::to_string(children) : std::string();
}

// Compares ASCII ranges directly, so the answer doesn't depend on the locale as isalnum would.
bool isIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::string_view phaseWording(Phase phase) {
    switch (phase) {
        case Phase::running:
            return "В работе";
        case Phase::waiting:
            return "Нужен ответ";
        case Phase::done:
            return "Готово";
        case Phase::failed:
            return "Ошибка";
        case Phase::interrupted:
            return "Остановлено";
        case Phase::idle:
            return "Нет активности";
    }
    // Reached only for a value outside the enumerators; without a default label the compiler can
    // still warn when a new phase has no case.
    return "Нет активности";
}

std::string rowProject(const AgentEvent& session) {
    const std::string& project = session.project;
    if (project.empty() || session.source == sources::kClaudeChat) return project;
    // Trailing slashes are skipped before the last component is cut: for "/srv/app/" end is 7,
    // slash is 4 and start is 5, so three characters, "app", remain. A name without a slash starts
    // at 0.
    size_t end = project.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    const size_t slash = project.rfind('/', end);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return project.substr(start, end + 1 - start);
}

std::string rowTitle(const AgentEvent& session, Presentation presentation) {
    if (presentation == Presentation::on) return "Сессия " + session.source;
    if (!session.title.empty()) return session.title;
    // An untitled session is named after its project, and one without a project after its source.
    std::string project = rowProject(session);
    return project.empty() ? session.source : project;
}

std::string rowMetadata(const AgentEvent& session, size_t children, Presentation presentation) {
    if (presentation == Presentation::on)
        return joined({std::string(phaseWording(session.phase)), subtasks(children)}, " · ");
    const std::string project = rowProject(session);
    // The project is left out when the title already shows it, as happens when the title fell back
    // to it. A titled session with two children, project "/srv/app" and branch "main" gives its
    // source, "Подзадач 2", "app" and "main".
    return joined(
        {session.source, subtasks(children),
         project != rowTitle(session, presentation) ? project : std::string(), session.branch},
        "  ·  ");
}

std::string rowAccessibleLabel(const AgentEvent& session, Presentation presentation, bool pending) {
    return rowTitle(session, presentation) + ", " + session.source + ", " +
           (pending ? std::string("Проверить запрос") : std::string(phaseWording(session.phase)));
}

std::string rowTooltip(const AgentEvent& session, Presentation presentation,
                       const std::optional<std::string>& action) {
    const std::string phase(phaseWording(session.phase));
    if (presentation == Presentation::on) return action ? *action : phase;
    // The full project path goes in here, unlike the metadata line, which has room only for the
    // last component.
    return joined({action.value_or(""), rowTitle(session, presentation), session.project,
                   session.branch, session.model, phase, session.detail},
                  "\n");
}

std::string childItemText(const AgentEvent& child, Presentation presentation) {
    const std::string phase(phaseWording(child.phase));
    if (presentation == Presentation::on) return "Подзадача · " + phase;
    return firstGraphemes(child.title, 56) + " · " + phase;
}

// The project must be an absolute path, so an empty or relative one is refused before the
// destination and the bundle list are looked at.
bool offersFolder(const AgentEvent& session) {
    return session.source != sources::kClaudeChat && session.project.starts_with('/') &&
           (session.destination || desktopSessionBundles().contains(session.source));
}

bool isResumableId(std::string_view id) {
    // A leading dash would make the command-line tool read the id as an option.
    if (id.size() < 2 || id.front() == '-') return false;
    for (char c : id)
        if (!isIdCharacter(c)) return false;
    return true;
}

std::optional<std::string> resumeCommand(const AgentEvent& session) {
    // The id is appended below without quoting, so this check must come before any command is
    // built.
    if (!isResumableId(session.session)) return std::nullopt;
    if (session.source == sources::kClaudeCode) return "claude --resume " + session.session;
    if (session.source == sources::kOpenCode) return "opencode --session " + session.session;
    return std::nullopt;
}

}  // namespace korvane
