// The Claude Code reader: project folders and logs it lists, links and files it skips, and
// how a folder it cannot list fails the source.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Json.h"
#include "sessions/LocalMonitor.h"
#include "sessions/readers/ClaudeCodeSessions.h"
#include "support/FixtureHome.h"
#include "support/SessionFixtures.h"
#include "support/Unprivileged.h"

namespace korvane {
namespace {

using testing::line;
using testing::only;

using testing::FixtureHome;

// Builds one log line holding a user prompt. The cwd becomes the project and the text the title of
// the session.
std::string claudePrompt(const std::string& cwd, const std::string& text) {
    return line(
        {{"type", "user"}, {"cwd", cwd}, {"promptId", "p1"}, {"message", {{"content", text}}}});
}

// Gives each test an empty home and a monitor whose only reader is the Claude Code one. The
// monitor owns the reader; the claude pointer only borrows it for direct calls.
class ClaudeHome : public ::testing::Test {
  protected:
    ClaudeHome() : monitor(home.path(), readers()) {}
    LocalMonitor::Readers readers() {
        LocalMonitor::Readers all;
        auto owned = std::make_unique<ClaudeCodeSessions>();
        claude = owned.get();
        all["Claude Code"] = std::move(owned);
        return all;
    }
    // Goes straight to the reader, past the monitor, so a test sees the reader's own result or
    // failure.
    Expected<std::vector<AgentEvent>, MonitorFailure> read() { return claude->read(home.path()); }
    FixtureHome home;
    // Must stay declared before monitor. Building monitor calls readers(), which sets this
    // pointer; declared after it, the nullptr initialiser would run later and wipe the value.
    ClaudeCodeSessions* claude = nullptr;
    LocalMonitor monitor;
};

TEST_F(ClaudeHome, ProjectLogsAreListedByFolderThenFile) {
    // Written in reverse order, so the expected order can only come from sorting by folder.
    home.write(".claude/projects/b-proj/s2.jsonl", claudePrompt("/b", "second"));
    home.write(".claude/projects/a-proj/s1.jsonl", claudePrompt("/a", "first"));
    // The next four are passed over: a log without a prompt, another extension, a hidden folder
    // and a log one level too deep.
    home.write(".claude/projects/a-proj/other.jsonl", line({{"type", "summary"}}));
    home.write(".claude/projects/a-proj/notes.txt", "ignored");
    home.write(".claude/projects/.hidden/s3.jsonl", claudePrompt("/h", "hidden"));
    home.write(".claude/projects/a-proj/sub/s4.jsonl", claudePrompt("/d", "too deep"));
    auto sessions = read();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 2u);
    // The session id is the file name without its extension.
    EXPECT_EQ((*sessions)[0].session, "s1");
    EXPECT_EQ((*sessions)[0].title, "first");
    EXPECT_EQ((*sessions)[0].project, "/a");
    EXPECT_EQ((*sessions)[0].phase, Phase::running);
    EXPECT_EQ((*sessions)[1].session, "s2");
}

TEST_F(ClaudeHome, LinksOutOfTheProjectsFolderAndFifosAreSkipped) {
    home.write("outside/s1.jsonl", claudePrompt("/o", "outside"));
    // One link replaces a project folder and the other a log file. Both lead to a valid log, so
    // following either would list a second session.
    home.symlink(".claude/projects/linked", home.at("outside"));
    home.write(".claude/projects/p/real.jsonl", claudePrompt("/p", "real"));
    home.symlink(".claude/projects/p/out.jsonl", home.at("outside/s1.jsonl"));
    home.fifo(".claude/projects/p/fifo.jsonl");
    auto sessions = read();
    ASSERT_TRUE(sessions);
    ASSERT_EQ(sessions->size(), 1u);
    EXPECT_EQ((*sessions)[0].session, "real");
}

TEST_F(ClaudeHome, AMissingProjectsFolderIsAnEmptyListNotAFailure) {
    auto sessions = read();
    ASSERT_TRUE(sessions);
    EXPECT_TRUE(sessions->empty());
}

TEST_F(ClaudeHome, AnUnreadableProjectFolderFailsTheSourceAndKeepsItsList) {
    home.write(".claude/projects/p/s.jsonl", claudePrompt("/p", "x"));
    // Fills the monitor's list with one session, which the failing read must keep.
    ASSERT_EQ(monitor.read(only("Claude Code"), {}, 1e9, Force::no).size(), 1u);
    // Another user needs execute permission on the home folder to reach the project folders inside
    // it.
    ASSERT_EQ(chmod(home.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(home.at(".claude/projects/p").c_str(), 0), 0);
    // Root reads every folder: the second read runs as nobody.
    int status = testing::runUnprivileged([&] {
        // Each failed condition has its own exit code, since only the status comes back to the
        // test.
        if (monitor.read(only("Claude Code"), {}, 1e9, Force::yes).size() != 1u) return 1;
        auto issue = monitor.issues().find("Claude Code");
        if (issue == monitor.issues().end()) return 2;
        return issue->second.reason == MonitorFailure::unavailable ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: the list was lost, 2: no issue, 3: another failure";
    // Gives the access back so that the temporary home can be cleaned up.
    chmod(home.at(".claude/projects/p").c_str(), 0700);
}

}  // namespace
}  // namespace korvane
