/*
 * Checks the functions that turn an AgentEvent into a row's words: title, project, metadata,
 * tooltip, accessible label, child menu item and resume command, along with the rule for offering
 * a folder item. They are called directly on events built in place, without a model, widget or
 * clock. Most tests are tables of cases, where an event and its options stand beside the exact
 * expected text.
 */
#include "app/views/panel/SessionRowText.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Only the fields that the texts vary by are parameters; phase, model, detail and destination keep
// their defaults unless a test sets them.
AgentEvent event(std::string source, std::string title, std::string project,
                 std::string branch = "") {
    AgentEvent e;
    e.source = std::move(source);
    e.session = "s1";
    e.title = std::move(title);
    e.project = std::move(project);
    e.branch = std::move(branch);
    return e;
}

TEST(SessionRowText, ProjectTitleAndMetadata) {
    struct Case {
        const char* name;
        AgentEvent session;
        size_t children;
        Presentation presentation;
        std::string project, title, metadata;
    };
    // Built apart from the table because the helper has no phase parameter, and this case needs
    // one that shows in the metadata.
    AgentEvent waiting = event("Codex", "Fix it", "/w/korvane", "main");
    waiting.phase = Phase::waiting;
    // An empty title falls back to the folder name, then to the source. The metadata joins source,
    // sub-session count, folder and branch, skipping empty parts, a count of 0 and a folder that
    // already serves as the title: "/w/korvane/" without a title gives just "Claude Code". Under
    // presentation the phase replaces the source, folder and branch.
    const std::vector<Case> cases = {
        {"full record", event("Codex", "Fix it", "/w/korvane", "main"), 0, Presentation::off,
         "korvane", "Fix it", "Codex  ·  korvane  ·  main"},
        {"empty title takes the folder, trailing slash ignored",
         event("Claude Code", "", "/w/korvane/"), 0, Presentation::off, "korvane", "korvane",
         "Claude Code"},
        {"empty title and project: the source", event("OpenCode", "", ""), 0, Presentation::off, "",
         "OpenCode", "OpenCode"},
        {"root stays", event("Codex", "", "/"), 0, Presentation::off, "/", "/", "Codex"},
        {"only slashes", event("Codex", "t", "///"), 0, Presentation::off, "/", "t", "Codex  ·  /"},
        {"relative path", event("Codex", "t", "src/app"), 0, Presentation::off, "app", "t",
         "Codex  ·  app"},
        {"no slash at all", event("Codex", "t", "korvane"), 0, Presentation::off, "korvane", "t",
         "Codex  ·  korvane"},
        {"chat project kept whole", event("Claude Chat", "Trip", "Travel/2025"), 0,
         Presentation::off, "Travel/2025", "Trip", "Claude Chat  ·  Travel/2025"},
        {"sub-sessions counted", event("Codex", "Fix it", "/w/korvane", "main"), 3,
         Presentation::off, "korvane", "Fix it", "Codex  ·  Подзадач 3  ·  korvane  ·  main"},
        {"presentation hides the texts", waiting, 2, Presentation::on, "korvane", "Сессия Codex",
         "Нужен ответ · Подзадач 2"},
        {"presentation without children", event("Kimi", "secret", "/w/x"), 0, Presentation::on, "x",
         "Сессия Kimi", "Нет активности"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowProject(c.session), c.project);
        EXPECT_EQ(rowTitle(c.session, c.presentation), c.title);
        EXPECT_EQ(rowMetadata(c.session, c.children, c.presentation), c.metadata);
    }
}

TEST(SessionRowText, TooltipAndAccessibleLabel) {
    AgentEvent e = event("Codex", "Fix it", "/w/korvane", "main");
    e.model = "gpt-5";
    e.phase = Phase::running;
    e.detail = "Running tests";
    // One line per field in a fixed order, with the action first. Without an action that line is
    // left out entirely and not kept blank.
    EXPECT_EQ(rowTooltip(e, Presentation::off, "Открыть диалог"),
              "Открыть диалог\nFix it\n/w/korvane\nmain\ngpt-5\nВ работе\nRunning tests");
    EXPECT_EQ(rowTooltip(e, Presentation::off, std::nullopt),
              "Fix it\n/w/korvane\nmain\ngpt-5\nВ работе\nRunning tests");
    EXPECT_EQ(rowTooltip(e, Presentation::on, "Открыть диалог"), "Открыть диалог");
    // With the texts hidden and no action to name, the phase is what remains, so the tooltip is
    // not empty.
    EXPECT_EQ(rowTooltip(e, Presentation::on, std::nullopt), "В работе");
    EXPECT_EQ(rowAccessibleLabel(e, Presentation::off, false), "Fix it, Codex, В работе");
    // A pending request takes the place of the phase as the last part, so a screen reader hears
    // what is wanted.
    EXPECT_EQ(rowAccessibleLabel(e, Presentation::on, true),
              "Сессия Codex, Codex, Проверить запрос");
}

TEST(SessionRowText, ChildItemsCutAt56CharactersWithoutEllipsis) {
    AgentEvent child = event("Claude Code", std::string(60, 'a'), "");
    child.phase = Phase::done;
    // Only the title counts towards the 56; the phase is appended after the cut and stays whole.
    EXPECT_EQ(childItemText(child, Presentation::off), std::string(56, 'a') + " · Готово");
    // Characters are grapheme clusters: a flag is one.
    child.title = "🇷🇺" + std::string(56, 'b');
    // The flag is two code points and eight bytes but uses one of the 56 places, leaving 55 for
    // the b's. Cutting by bytes or code points would give fewer.
    EXPECT_EQ(childItemText(child, Presentation::off), "🇷🇺" + std::string(55, 'b') + " · Готово");
    child.title = "";
    // Unlike a row title, an empty child title has no fallback, so the separator stands at the
    // start.
    EXPECT_EQ(childItemText(child, Presentation::off), " · Готово");
    child.title = "secret";
    EXPECT_EQ(childItemText(child, Presentation::on), "Подзадача · Готово");
}

TEST(SessionRowText, FolderItemOnlyBesideAnotherOpenAction) {
    struct Case {
        const char* name;
        std::string source;
        std::string project;
        std::optional<std::string> destination;
        bool offered;
    };
    // Two things are needed: an absolute project path, and an open action that is not the folder
    // itself. A Codex session gains the second through its link, Kimi through its application.
    // Chat sources are refused even when the project looks like a path.
    const std::vector<Case> cases = {
        {"Codex thread with a folder", "Codex", "/w/k", "codex://threads/1", true},
        {"Codex without a link: the folder is the open action", "Codex", "/w/k", {}, false},
        {"desktop app source", "Kimi", "/w/k", {}, true},
        {"relative project", "Kimi", "w/k", {}, false},
        {"empty project", "MiniMax Code", "", {}, false},
        {"chat never", "Claude Chat", "/w/k", "claude://claude.ai/chat/1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentEvent e = event(c.source, "t", c.project);
        e.destination = c.destination;
        EXPECT_EQ(offersFolder(e), c.offered);
    }
}

TEST(SessionRowText, ResumeCommandOnlyForPlainIds) {
    struct Case {
        std::string source;
        std::string id;
        std::optional<std::string> command;
    };
    // An id passes with at least two characters, all ASCII letters, digits, "-" or "_", and no
    // leading "-", which a command line would read as an option. Anything else gives no command at
    // all, neither quoted nor trimmed, because the text is meant to be run in a shell. "abc\n" is
    // in the table since a pattern ending in "$" can match before a final newline. The last two
    // rows have good ids but sources without a resume command.
    const std::vector<Case> cases = {
        {"Claude Code", "abc-123", "claude --resume abc-123"},
        {"Claude Code", "c7d2a9e4-1b3f-4a5c-8d6e-2f1a0b9c8d7e",
         "claude --resume c7d2a9e4-1b3f-4a5c-8d6e-2f1a0b9c8d7e"},
        {"OpenCode", "ses_01J8Y0", "opencode --session ses_01J8Y0"},
        {"OpenCode", "_x", "opencode --session _x"},
        {"Claude Code", "a", std::nullopt},
        {"Claude Code", "", std::nullopt},
        {"Claude Code", "-rf", std::nullopt},
        {"Claude Code", "abc.def", std::nullopt},
        {"Claude Code", "abc def", std::nullopt},
        {"Claude Code", "abc\n", std::nullopt},
        {"Claude Code", "abc;rm -rf ~", std::nullopt},
        {"Claude Code", "abc$(id)", std::nullopt},
        {"Claude Code", "абв", std::nullopt},
        {"Codex", "abc-123", std::nullopt},
        {"DeepSeek Harness", "abc-123", std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases have no name of their own, so source and id together identify a failing one.
        SCOPED_TRACE(c.source + " " + c.id);
        AgentEvent e = event(c.source, "t", "");
        e.session = c.id;
        EXPECT_EQ(resumeCommand(e), c.command);
    }
}

}  // namespace
}  // namespace korvane
