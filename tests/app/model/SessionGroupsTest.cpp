/*
 * Checks how a list of sessions becomes the rows of the panel: a heading with a count for each
 * group, followed by its sessions if the group is open. One table builds SessionGroups from
 * sessions, the user's choice for the recent group and the show-all switch, and compares counts,
 * flags and rows. The other tests cover the parsing of group titles and the label offered for
 * opening a session. The expected texts are the Russian ones that the user sees.
 */
#include "app/model/SessionGroups.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

AgentEvent session(std::string id, Phase phase) {
    AgentEvent e;
    e.source = "Codex";
    e.session = std::move(id);
    e.phase = phase;
    return e;
}

// Flattens the rows into strings so that a whole layout compares at once. A session gives its id,
// such as Codex:w1, and a heading its title plus the count, such as "Недавние 2".
std::vector<std::string> ids(const std::vector<SessionGroups::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        std::string id = rowId(row);
        if (const auto* h = std::get_if<SessionGroups::Heading>(&row))
            id.append(" ").append(std::to_string(h->count));
        out.push_back(id);
    }
    return out;
}

TEST(SessionGroups, RowsFollowTheLeadingRunsAndTheRecentGroupsState) {
    const std::vector<AgentEvent> mixed = {
        session("w1", Phase::waiting), session("w2", Phase::waiting), session("r1", Phase::running),
        session("d1", Phase::done), session("i1", Phase::idle)};
    // The running session comes after a finished one. Only the run at the start of the list counts
    // as active, so r1 falls into the recent group and both counts are 0.
    const std::vector<AgentEvent> finished = {session("d1", Phase::done),
                                              session("r1", Phase::running)};
    struct Row {
        const char* name;
        std::vector<AgentEvent> matches;
        // No value means the user has not chosen: the recent group is then open only if nothing is
        // active.
        std::optional<bool> expanded;
        ShowAll showAll;
        // The active count includes the waiting sessions: two waiting and one running give 2 and
        // 3.
        int waiting, active;
        bool open, canCollapse;
        std::vector<std::string> rows;
    };
    const Row rows[] = {
        {"automatic, active sessions close recent",
         mixed,
         std::nullopt,
         ShowAll::no,
         2,
         3,
         false,
         true,
         {"Ждут ответа 2", "Codex:w1", "Codex:w2", "В работе 1", "Codex:r1", "Недавние 2"}},
        {"expanded by the user",
         mixed,
         true,
         ShowAll::no,
         2,
         3,
         true,
         true,
         {"Ждут ответа 2", "Codex:w1", "Codex:w2", "В работе 1", "Codex:r1", "Недавние 2",
          "Codex:d1", "Codex:i1"}},
        {"collapsed by the user", finished, false, ShowAll::no, 0, 0, false, true, {"Недавние 2"}},
        {"automatic, nothing active opens recent",
         finished,
         std::nullopt,
         ShowAll::no,
         0,
         0,
         true,
         true,
         {"Недавние 2", "Codex:d1", "Codex:r1"}},
        {"show all overrides a collapse",
         mixed,
         false,
         ShowAll::yes,
         2,
         3,
         true,
         false,
         {"Ждут ответа 2", "Codex:w1", "Codex:w2", "В работе 1", "Codex:r1", "Недавние 2",
          "Codex:d1", "Codex:i1"}},
        {"empty", {}, std::nullopt, ShowAll::no, 0, 0, true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionGroups groups(row.matches, row.expanded, row.showAll);
        EXPECT_EQ(groups.waitingCount(), row.waiting);
        EXPECT_EQ(groups.activeCount(), row.active);
        EXPECT_EQ(groups.recentOpen(), row.open);
        // Showing all takes away the choice to collapse, and it also overrides a collapse made
        // earlier.
        EXPECT_EQ(groups.canCollapse(), row.canCollapse);
        EXPECT_EQ(ids(groups.rows()), row.rows);
    }
}

TEST(SessionGroups, GroupTitlesParseExactly) {
    EXPECT_EQ(sessionGroup("Недавние"), SessionGroups::Group::recent);
    EXPECT_EQ(rawValue(SessionGroups::Group::waiting), "Ждут ответа");
    // Only the displayed title is accepted, not the name of the enumerator.
    EXPECT_FALSE(sessionGroup("recent"));
}

TEST(SessionGroups, OpenLabelPrefersAppThenLinkThenFolder) {
    auto make = [](std::string source, std::optional<std::string> link, std::string project) {
        AgentEvent e;
        e.source = std::move(source);
        e.destination = std::move(link);
        e.project = std::move(project);
        return e;
    };
    struct Row {
        AgentEvent session;
        std::optional<std::string> label;
    };
    // An app wins over a link and a folder, even when the session has all three. A folder needs an
    // absolute path, so "home/u/app" gives no label, and a source whose app opens only through its
    // link gets none without it.
    const Row rows[] = {
        {make("Kimi", std::nullopt, ""), "Открыть приложение"},
        {make("MiniMax Code", "https://x", "/p"), "Открыть приложение"},
        {make("DeepSeek Harness", "dsh://s", "/p"), "Открыть приложение"},
        {make("Codex", "codex://threads/1", "/p"), "Открыть диалог"},
        {make("Codex", std::nullopt, "/home/u/app"), "Показать папку"},
        {make("Codex", std::nullopt, "home/u/app"), std::nullopt},
        {make("DeepSeek Harness", std::nullopt, ""), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(openLabel(row.session), row.label) << row.session.source;
}

}  // namespace
}  // namespace korvane
