#pragma once
// The rows of the session list: the shown sessions (already in session order) split into
// "Ждут ответа", "В работе" and "Недавние", each under a heading with its count, the last
// group collapsible. Also `openLabel`, the title of a session's open action. Plain values
// built on demand; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/AgentEvent.h"

namespace korvane {

// Whether everything is listed regardless of the user's choice (a search, the archive, the
// "Claude Chat" filter).
enum class ShowAll { no, yes };

class SessionGroups {
  public:
    enum class Group { waiting, running, recent };

    struct Heading {
        Group group;
        int count = 0;
        bool operator==(const Heading&) const = default;
    };
    using Row = std::variant<Heading, AgentEvent>;

    // `expanded` is the user's choice for the recent group; none = open only when nothing
    // waits or runs.
    SessionGroups(std::vector<AgentEvent> matches, std::optional<bool> expanded, ShowAll showAll);

    const std::vector<AgentEvent>& matches() const { return m_matches; }
    bool recentOpen() const { return m_recentOpen; }
    bool canCollapse() const { return m_canCollapse; }
    // Leading runs of `matches`: waiting sessions; running or waiting sessions.
    int waitingCount() const { return m_waitingCount; }
    int activeCount() const { return m_activeCount; }

    std::vector<Row> rows() const;

  private:
    std::vector<AgentEvent> m_matches;
    bool m_recentOpen = true;
    bool m_canCollapse = true;
    int m_waitingCount = 0;
    int m_activeCount = 0;
};

// "Ждут ответа", "В работе", "Недавние".
std::string_view rawValue(SessionGroups::Group group);
std::optional<SessionGroups::Group> sessionGroup(std::string_view raw);
// A heading's group title, or a session's key.
std::string rowId(const SessionGroups::Row& row);

// "Открыть приложение" for a desktop-app source (or DeepSeek Harness with a link),
// "Открыть диалог" with a link, "Показать папку" for an absolute project folder, else none.
std::optional<std::string> openLabel(const AgentEvent& session);

}  // namespace korvane
