/*
 * Fills a FixtureHome with Codex and Claude Code logs that are reached by plain, odd and linked
 * paths, then changes them between scans. Small helpers turn a number into an id, a log or a table
 * row. writeHostileHome writes the files, gathers the rows as SQL text and runs that text in one
 * go. changeHostileHome finds its files again by the same numbers, so it needs a home that
 * writeHostileHome has built, and the numbering in the two functions must stay in step.
 */
#include "support/HostileHome.h"

#include <cstdio>
#include <string>
#include <vector>

#include "support/LogBuilders.h"

namespace korvane::testing {
namespace {

constexpr int kPlainThreads = 40;
constexpr int kPlainProjects = 6;
constexpr int kLogsPerProject = 6;

// Pads n with zeros to twelve digits, so uuid(7) ends in 000000000007. The 36 characters and the
// end mark fit the buffer.
std::string uuid(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0195a3c2-7d41-7b10-9f2e-%012d", n);
    return buffer;
}

std::string sqlText(const std::string& text) {
    std::string out = "'";
    // A quote inside the text is doubled, as SQL asks: it's becomes 'it''s'.
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Leaves out name, attached_thread_parent_id and archived, which then read as NULL, NULL and 0.
// The table has no key, so rows with a repeated id are accepted.
std::string threadRow(const std::string& id, const std::string& rollout, const std::string& title,
                      int updated) {
    return "INSERT INTO threads(id, rollout_path, title, cwd, git_branch, source, model, "
           "updated_at) VALUES(" +
           sqlText(id) + ", " + sqlText(rollout) + ", " + sqlText(title) +
           ", '/work/p', 'main', 'cli', 'gpt-5-codex', " + std::to_string(updated) + ");";
}

// A Codex log whose phase and detail depend on `n`, so records differ from log to log.
std::string codexLog(int n) {
    std::string log = codex::sessionMeta("/work/p", uuid(n)) + codex::turnContext("/work/p");
    // Four shapes in turn: a finished turn, an open one waiting for approval, an open one with a
    // token count, and an open one with a completed item. For n = 2 the total is 1002 tokens and
    // the primary window is 12 percent used.
    switch (n % 4) {
        case 0:
            return log + codex::turn("t" + std::to_string(n), 1500, static_cast<uint32_t>(n));
        case 1:
            return log + codex::taskStarted("t1") + codex::execApprovalRequest("t1");
        case 2:
            return log + codex::taskStarted("t1") +
                   codex::tokenCount(1000 + n, 272000, codex::Window{300, 10.0 + n, 1.9e9},
                                     std::nullopt);
        default:
            return log + codex::taskStarted("t1") +
                   codex::itemCompleted("t1", R"({"type":"CommandExecution"})");
    }
}

std::string claudeLog(int n) {
    claude::Place place;
    place.cwd = "/work/project-" + std::to_string(n % 5);
    // Matches the file name where writeHostileHome stores log k as uuid(1000 + k). The hidden,
    // stray and linked logs reuse numbers 1 to 5 and so repeat session ids of plain logs.
    place.session = uuid(1000 + n);
    // A finished turn, a turn that stops at a Bash call, or one that stops at a question to the
    // user.
    switch (n % 3) {
        case 0:
            return claude::turn("p-" + std::to_string(n), 1200, static_cast<uint32_t>(n), place);
        case 1:
            return claude::user("Fix test " + std::to_string(n), "p-1", place) +
                   claude::assistantTool("Bash", R"({"command":"ls"})", "tool-1", {},
                                         "claude-sonnet-4-5", place);
        default:
            return claude::user("Question " + std::to_string(n), "p-1", place) +
                   claude::assistantTool("AskUserQuestion", "{}", "tool-2", {}, "claude-sonnet-4-5",
                                         place);
    }
}

// Over the 512 KiB tail window, with lines longer than the large-line limit at both ends.
std::string longCodexLog(int n) {
    // The session record stands at the very start and the open task t9 at the very end, so a read
    // of the tail alone meets the task but not the session id.
    std::string log = codex::sessionMeta("/work/long", uuid(n)) + codex::filler(70000) +
                      testing::fillTo(600000, codex::kMinFiller, codex::filler) +
                      codex::filler(200000) + codex::taskStarted("t9");
    return log + codex::itemCompleted("t9", R"({"type":"WebSearch"})");
}

std::string longClaudeLog(int n) {
    claude::Place place;
    place.cwd = "/work/long-" + std::to_string(n);
    place.session = uuid(2000 + n);
    // Ends in a text without a stop reason, so the turn stays unfinished, while the prompt that
    // opened it lies before the filler.
    return claude::user("Long session " + std::to_string(n), "p-1", place) + claude::filler(90000) +
           testing::fillTo(700000, claude::kMinFiller, claude::filler) + claude::filler(150000) +
           claude::assistantText("Still going", std::nullopt, {}, "claude-opus-4", place);
}

}  // namespace

// The home must be new: the SQL text opens with CREATE TABLE, which fails on a database that has
// the table already.
void writeHostileHome(FixtureHome& home) {
    const std::string sessions = home.at(".codex/sessions");
    std::string sql =
        "CREATE TABLE threads(id TEXT, rollout_path TEXT, title TEXT, name TEXT, cwd TEXT, "
        "git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
        "archived INTEGER DEFAULT 0, updated_at INTEGER);";
    // Counts down by one per row, so no two rows tie and the first inserted is the newest. The
    // plain threads get 10000 to 9961, the rows after them 9960 and below.
    int updated = 10000;
    for (int n = 0; n < kPlainThreads; ++n) {
        // Odd numbers lie under 06/01 and even ones under 06/02. The paths below and
        // changeHostileHome count on this, as with uuid(2), reached through /01/../02/.
        std::string day = n % 2 ? "2025/06/01" : "2025/06/02";
        std::string path =
            home.write(".codex/sessions/" + day + "/rollout-" + uuid(n) + ".jsonl", codexLog(n));
        sql += threadRow(uuid(n), path, "Thread " + std::to_string(n), updated--);
    }
    // The same log twice under one id, and once more under another id.
    const std::string shared = sessions + "/2025/06/01/rollout-" + uuid(1) + ".jsonl";
    // Log 1 ends up with four rows: three under its own id and one under uuid(3), which also has a
    // row for its own log.
    sql += threadRow(uuid(1), shared, "Thread 1 again", updated--);
    sql += threadRow(uuid(3), shared, "Another thread on the log of 1", updated--);
    sql += threadRow(uuid(1), shared, "Thread 1 a third time", updated--);
    // Odd spellings of real logs, and paths that do not resolve into the sessions folder.
    const std::string odd[] = {
        sessions + "/2025/06/01/../02/rollout-" + uuid(2) + ".jsonl",
        sessions + "//2025/06/01/rollout-" + uuid(5) + ".jsonl",
        sessions + "/2025/./06/01/rollout-" + uuid(7) + ".jsonl",
        sessions + "/2025/06/01/rollout-" + uuid(9) + ".jsonl/",
        sessions + "/2025/06/01/rollout-missing.jsonl",
        sessions + "/2025/06/09/rollout-missing-folder.jsonl",
        "rollout-relative.jsonl",
        ".codex/sessions/2025/06/01/rollout-" + uuid(11) + ".jsonl",
        "",
        sessions + "/2025/06/01",
        sessions + "/2025/linked/rollout-" + uuid(13) + ".jsonl",
        sessions + "/links/rollout-inside.jsonl",
        sessions + "/links/rollout-outside.jsonl",
        sessions + "/links/rollout-dangling.jsonl",
        sessions + "/links/rollout-folder.jsonl",
        sessions + "/outside-folder/rollout-" + uuid(60) + ".jsonl",
        home.at("elsewhere/rollout-" + uuid(61) + ".jsonl"),
    };
    // Ids from 100 stay clear of the plain threads (0 to 39) and the long ones (70 and 71). Where
    // such a row leads to a log, its id differs from the one inside that log.
    int id = 100;
    for (const auto& path : odd) {
        sql += threadRow(uuid(id), path, "Odd " + std::to_string(id), updated--);
        ++id;
    }
    // The rows above hold these paths as plain text, so the links can be made after them. A
    // relative target is resolved from the folder of the link, here .codex/sessions/2025.
    home.symlink(".codex/sessions/2025/linked", "06/01");
    home.write(".codex/sessions/2025/07/01/rollout-" + uuid(50) + ".jsonl", codexLog(50));
    home.write(".codex/sessions/2025/07/01/rollout-" + uuid(51) + ".jsonl", codexLog(51));
    home.symlink(".codex/sessions/links/rollout-inside.jsonl",
                 sessions + "/2025/07/01/rollout-" + uuid(50) + ".jsonl");
    home.write("elsewhere/rollout-" + uuid(60) + ".jsonl", codexLog(60));
    home.write("elsewhere/rollout-" + uuid(61) + ".jsonl", codexLog(61));
    home.symlink(".codex/sessions/links/rollout-outside.jsonl",
                 home.at("elsewhere/rollout-" + uuid(60) + ".jsonl"));
    home.symlink(".codex/sessions/links/rollout-dangling.jsonl", "nowhere.jsonl");
    // Named like a log, but it leads to a folder.
    home.symlink(".codex/sessions/links/rollout-folder.jsonl", "../2025/06");
    home.symlink(".codex/sessions/outside-folder", home.at("elsewhere"));
    // Logs over the tail window.
    for (int n = 70; n < 72; ++n) {
        std::string path =
            home.write(".codex/sessions/2025/08/01/rollout-" + uuid(n) + ".jsonl", longCodexLog(n));
        sql += threadRow(uuid(n), path, "Long " + std::to_string(n), updated--);
    }
    // One call for the whole text, after the loops have added their rows, with the statement that
    // makes the table in front.
    home.sqlite(".codex/state_5.sqlite", sql);

    for (int p = 0; p < kPlainProjects; ++p)
        for (int n = 0; n < kLogsPerProject; ++n) {
            // Numbers the logs 0 to 35 across the projects: p = 2 and n = 3 give 15, stored in p2
            // under uuid(1015).
            int k = p * kLogsPerProject + n;
            home.write(".claude/projects/p" + std::to_string(p) + "/" + uuid(1000 + k) + ".jsonl",
                       claudeLog(k));
        }
    home.write(".claude/projects/p0/notes.txt", "not a log\n");
    home.mkdir(".claude/projects/p0/folder.jsonl");
    // A single summary line of 200 bytes: a log that names no session and no working folder.
    home.write(".claude/projects/p1/" + uuid(1900) + ".jsonl", claude::filler(200));
    home.write(".claude/projects/p1/.hidden.jsonl", claudeLog(1));
    home.write(".claude/projects/stray.jsonl", claudeLog(2));
    for (int n = 0; n < 2; ++n)
        home.write(".claude/projects/long/" + uuid(2000 + n) + ".jsonl", longClaudeLog(n));
    // Folder links inside (a second path to the same logs) and outside the root.
    home.symlink(".claude/projects/p-alias", "p2");
    // Lies outside .claude/projects, so a scan of that root reaches it through a link and not
    // directly.
    home.write("elsewhere-projects/q/" + uuid(3000) + ".jsonl", claudeLog(3));
    home.symlink(".claude/projects/p-outside", home.at("elsewhere-projects/q"));
    // File links inside and outside.
    home.write(".claude/projects/p3/" + uuid(3001) + ".jsonl", claudeLog(4));
    home.symlink(".claude/projects/p4/link-inside.jsonl", "../p3/" + uuid(3001) + ".jsonl");
    home.write("elsewhere-projects/" + uuid(3002) + ".jsonl", claudeLog(5));
    home.symlink(".claude/projects/p4/link-outside.jsonl",
                 home.at("elsewhere-projects/" + uuid(3002) + ".jsonl"));
    home.symlink(".claude/projects/p5/link-dangling.jsonl", "gone.jsonl");
}

// Rounds 1 to 5 hit logs that writeHostileHome made. From round 6 the number used in p1 passes
// uuid(1011), so the append would start a new file instead of growing one.
std::set<std::string> changeHostileHome(FixtureHome& home, int round) {
    const std::string sessions = ".codex/sessions";
    auto retarget = [&](const std::string& link, const std::string& target) {
        // Making a link fails when the name is taken, so the old link goes first; its target is
        // left alone.
        home.remove(link);
        home.symlink(link, target);
    };
    // Collects the absolute paths of the written logs. Retargeted links and the database are not
    // added.
    std::set<std::string> touched;
    auto append = [&](const std::string& relative, const std::string& bytes) {
        touched.insert(home.append(relative, bytes));
    };
    const std::string inLog = home.at(sessions + "/2025/07/01/rollout-" + uuid(51) + ".jsonl");
    const std::string outLog = home.at("elsewhere/rollout-" + uuid(61) + ".jsonl");
    if (round % 2 == 1) {
        // Inside → another inside log; outside → inside; folder links swapped.
        retarget(sessions + "/links/rollout-inside.jsonl", inLog);
        retarget(sessions + "/links/rollout-outside.jsonl", inLog);
        retarget(sessions + "/2025/linked", "06/02");
        retarget(".claude/projects/p4/link-inside.jsonl", "../p0/" + uuid(1000) + ".jsonl");
        retarget(".claude/projects/p4/link-outside.jsonl", "../p1/" + uuid(1006) + ".jsonl");
        retarget(".claude/projects/p-alias", "p3");
        retarget(".claude/projects/p-outside", "p5");
    } else {
        // Inside → outside, and back to the first targets.
        retarget(sessions + "/links/rollout-inside.jsonl", outLog);
        retarget(sessions + "/links/rollout-outside.jsonl",
                 home.at("elsewhere/rollout-" + uuid(60) + ".jsonl"));
        retarget(sessions + "/2025/linked", "06/01");
        retarget(".claude/projects/p4/link-inside.jsonl",
                 home.at("elsewhere-projects/q/" + uuid(3000) + ".jsonl"));
        retarget(".claude/projects/p-alias", "p2");
        retarget(".claude/projects/p-outside", home.at("elsewhere-projects/q"));
    }
    // Grown logs (read from the cursor), one replaced by a new file, one shrunk, one renamed.
    append(sessions + "/2025/06/02/rollout-" + uuid(round * 2) + ".jsonl",
           codex::taskComplete("t1", "Round " + std::to_string(round)));
    // Closes the task t9 that longCodexLog left open, behind another 100000 bytes.
    append(sessions + "/2025/08/01/rollout-" + uuid(70) + ".jsonl",
           codex::filler(100000) + codex::taskComplete("t9", "Long done"));
    append(".claude/projects/p1/" + uuid(1000 + 6 + round) + ".jsonl",
           claude::turnDuration(100, {}) + claude::customTitle("Round " + std::to_string(round)));
    append(".claude/projects/long/" + uuid(2000) + ".jsonl", claude::filler(80000));
    // Same path and same bytes, but removed first so that a new file is made; write alone would
    // truncate the old one in place.
    const std::string replaced = ".claude/projects/p2/" + uuid(1000 + 12 + round) + ".jsonl";
    std::string before = home.read(replaced);
    home.remove(replaced);
    touched.insert(home.write(replaced, before));
    // Truncated in place to half its bytes, so the cut may fall inside a record. Round 1 shrinks
    // log 17.
    const std::string shrunk = sessions + "/2025/06/01/rollout-" + uuid(15 + 2 * round) + ".jsonl";
    std::string content = home.read(shrunk);
    touched.insert(home.write(shrunk, content.substr(0, content.size() / 2)));
    // Round 1 renames thread uuid(21), whose log that round leaves alone, so the new title shows
    // in the database alone.
    home.sqlite(".codex/state_5.sqlite", "UPDATE threads SET title='Renamed " +
                                             std::to_string(round) + "' WHERE id='" +
                                             uuid(round + 20) + "';");
    return touched;
}

}  // namespace korvane::testing
