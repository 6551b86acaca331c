#pragma once
// The texts a session row derives from its record: project, title, metadata line, tooltip,
// accessible label, the sub-session menu items, and which of the row's actions apply (the
// folder item, the resume command). Plain functions of their inputs, no Qt; any thread.

#include <optional>
#include <string>
#include <string_view>

#include "core/AgentEvent.h"
#include "core/Phase.h"

namespace korvane {

// Screen sharing: the row hides the session's own texts.
enum class Presentation { off, on };

// "В работе", "Нужен ответ", "Готово", "Ошибка", "Остановлено", "Нет активности".
std::string_view phaseWording(Phase phase);

// The last component of the project path ("/" alone stays), the whole text for "Claude Chat".
std::string rowProject(const AgentEvent& session);
std::string rowTitle(const AgentEvent& session, Presentation presentation);
// `children` is the number of sub-sessions.
std::string rowMetadata(const AgentEvent& session, size_t children, Presentation presentation);

// The main button's texts; `action` is the row's action label, if any.
std::string rowAccessibleLabel(const AgentEvent& session, Presentation presentation, bool pending);
std::string rowTooltip(const AgentEvent& session, Presentation presentation,
                       const std::optional<std::string>& action);

// A sub-session's item in the "Подзадачи" menu.
std::string childItemText(const AgentEvent& child, Presentation presentation);

// Whether "Показать папку" is offered beside the row's own open action.
bool offersFolder(const AgentEvent& session);
// Whether a session id may go into a copied shell command: \A[A-Za-z0-9_][A-Za-z0-9_-]+\z.
bool isResumableId(std::string_view id);
// "claude --resume <id>" or "opencode --session <id>", for those two sources and a resumable
// id only.
std::optional<std::string> resumeCommand(const AgentEvent& session);

}  // namespace korvane
