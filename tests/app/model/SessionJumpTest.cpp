/*
 * Checks what happens when the user opens a session: the jump tries the installed app, then the
 * session's link, then its project folder, and reports which of them worked. Each case builds a
 * new model and a fake workspace, runs one jump and compares the outcome, the note shown in the
 * panel, whether the panel was hidden and what the workspace was asked to do. A failing app launch
 * ends the attempt, whereas a failing link lets it go on to the folder.
 */
#include "app/model/SessionJump.h"

#include <gtest/gtest.h>

#include "app/model/ModelHarness.h"
#include "support/FakeWorkspace.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FakeWorkspace;
using testing::FixtureHome;
using testing::ModelHarness;

// One entry serves for both sources that have an app, since the cases check only that something
// was launched.
const DesktopApp kKimiApp{.id = "kimi.desktop",
                          .path = "/x/kimi.desktop",
                          .name = "Kimi",
                          .exec = "kimi",
                          .icon = "",
                          .noDisplay = false};

// The defaults describe a jump that finds nothing to open. A case names only what differs, so a
// field that is left out is still checked against its default.
struct JumpCase {
    const char* name = "";
    std::string source = {};
    std::optional<std::string> destination = {};
    std::string project = {};  // "@dir" / "@file" are replaced by a folder / a file of the fixture
    bool installed = false;
    // The answer the workspace gives to whatever it is asked, so one value makes a launch, a link
    // or a reveal fail, depending on how far the case gets.
    WorkspaceResult result = WorkspaceResult::done;
    bool pinned = false;
    JumpOutcome outcome = JumpOutcome::unavailable;
    std::optional<std::string> note = {};
    // Expected only after a launch or an opened link with the panel not pinned. Showing the folder
    // leaves the panel up, because the note has to be read there.
    bool hidden = false;
    std::vector<std::string> links = {};
    bool revealed = false;
};

TEST(SessionJumpTest, OpensTheAppElseTheLinkElseTheFolder) {
    using R = WorkspaceResult;
    using O = JumpOutcome;
    const std::string folder = "Открыта папка проекта";
    const std::string none = "Окно сессии недоступно";
    const std::vector<JumpCase> cases = {
        {.name = "installed app",
         .source = "Kimi",
         .project = "@dir",
         .installed = true,
         .outcome = O::launched,
         .hidden = true},
        {.name = "installed app, pinned panel stays",
         .source = "MiniMax Code",
         .installed = true,
         .pinned = true,
         .outcome = O::launched},
        {.name = "app wins over the link",
         .source = "Kimi",
         .destination = "codex://threads/a",
         .installed = true,
         .outcome = O::launched,
         .hidden = true},
        {.name = "failing launch tries nothing else",
         .source = "Kimi",
         .destination = "codex://threads/a",
         .project = "@dir",
         .installed = true,
         .result = R::failed,
         .outcome = O::launchFailed,
         .note = "Не удалось открыть приложение"},
        {.name = "app not installed: the folder",
         .source = "Kimi",
         .project = "@dir",
         .outcome = O::revealed,
         .note = folder,
         .revealed = true},
        {.name = "link",
         .source = "Codex",
         .destination = "codex://threads/019a",
         .project = "@dir",
         .outcome = O::linked,
         .hidden = true,
         .links = {"codex://threads/019a"}},
        {.name = "link, pinned",
         .source = "Claude Chat",
         .destination = "claude://claude.ai/chat/x",
         .pinned = true,
         .outcome = O::linked,
         .links = {"claude://claude.ai/chat/x"}},
        {.name = "foreign scheme falls to the folder",
         .source = "Codex",
         .destination = "javascript:alert(1)",
         .project = "@dir",
         .outcome = O::revealed,
         .note = folder,
         .links = {"javascript:alert(1)"},
         .revealed = true},
        {.name = "failing link, relative project",
         .source = "DeepSeek Harness",
         .destination = "dsh://open",
         .project = "src/app",
         .result = R::failed,
         .outcome = O::unavailable,
         .note = none,
         .links = {"dsh://open"}},
        {.name = "missing project",
         .source = "Claude Code",
         .project = "@dir/gone",
         .outcome = O::unavailable,
         .note = none},
        {.name = "project is a file",
         .source = "Claude Code",
         .project = "@file",
         .outcome = O::unavailable,
         .note = none},
        {.name = "empty project", .source = "OpenCode", .outcome = O::unavailable, .note = none},
        {.name = "chat folder never shown",
         .source = "Claude Chat",
         .project = "@dir",
         .outcome = O::unavailable,
         .note = none},
        {.name = "failing reveal",
         .source = "Codex",
         .project = "@dir",
         .result = R::failed,
         .outcome = O::unavailable,
         .note = none,
         .revealed = true},
    };
    // Shared by all cases, which only read it. The folder and the file must really exist, since a
    // missing path or a plain file counts as no folder.
    FixtureHome home;
    const std::string dir = home.mkdir("work/korvane");
    const std::string file = home.write("work/notes.txt", "x");
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness h;
        // Set before the jump, which must then leave the panel open even though the launch or the
        // link succeeds.
        h.model.setPinned(c.pinned);
        FakeWorkspace workspace;
        workspace.result = c.result;
        if (c.installed) {
            workspace.installed["com.moonshot.kimichat"] = kKimiApp;
            workspace.installed["com.minimax.agent"] = kKimiApp;
        }
        // Counts the calls and does not just note one, so hiding the panel twice would fail too.
        int hides = 0;
        SessionJump jump(h.model, workspace, [&] { ++hides; });

        AgentEvent session;
        session.source = c.source;
        session.session = "s1";
        session.destination = c.destination;
        session.project = c.project;
        // Replaces only the first four characters, so "@dir/gone" becomes a path inside the real
        // folder that does not exist.
        if (session.project.starts_with("@dir")) session.project.replace(0, 4, dir);
        if (session.project == "@file") session.project = file;

        EXPECT_EQ(jump.open(session), c.outcome);
        EXPECT_EQ(h.model.note(), c.note);
        EXPECT_EQ(hides, c.hidden ? 1 : 0);
        EXPECT_EQ(workspace.links, c.links);
        EXPECT_EQ(workspace.revealed,
                  c.revealed ? std::vector<std::string>{dir} : std::vector<std::string>{});
        // An installed app is launched exactly once, also when the launch fails, so there is no
        // second try.
        EXPECT_EQ(workspace.launched.size(), c.installed ? 1u : 0u);
    }
}

}  // namespace
}  // namespace korvane
