#include "support/SampleHome.h"

#include <string>
#include <vector>

#include "support/LogBuilders.h"

namespace korvane::testing {
namespace {


std::string sqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

struct CodexThread {
    std::string id;
    std::string title;
    std::string log;
    std::string source = "'cli'";  // SQL text
    double minutesAgo = 5;
};

void writeCodex(FixtureHome& home, Date now) {
    const double resets = unixFromDate(now) + 3 * 3600;
    const std::string cwd = "/home/user/work/korvane";
    std::vector<CodexThread> threads = {
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a01", "Refactor the session reader",
         codex::sessionMeta(cwd) + codex::turnContext(cwd) + codex::taskStarted("t1") +
             codex::itemCompleted("t1", R"({"type":"CommandExecution"})") +
             codex::tokenCount(48000, 272000, codex::Window{300, 42, resets},
                               codex::Window{10080, 12.5, resets + 86400}),
         "'cli'", 1},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a02", "Fix the failing build",
         codex::sessionMeta(cwd) + codex::taskStarted("t1") + codex::execApprovalRequest("t1")},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a03", "Write release notes",
         codex::sessionMeta(cwd) + codex::turn("t1", 6000)},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a04", "Try the migration",
         codex::sessionMeta(cwd) + codex::taskStarted("t1") +
             codex::event(R"({"type":"turn_aborted","turn_id":"t1"})")},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a05", "Deploy preview",
         codex::sessionMeta(cwd) + codex::taskStarted("t1") +
             codex::event(R"({"type":"turn_failed","turn_id":"t1","last_agent_message":"network"})")},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a06", "",
         codex::sessionMeta(cwd) + codex::taskStarted("t1"),
         R"('{"subagent":{"thread_spawn":{"parent_thread_id":"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a01"}}}')",
         2},
    };
    std::string sql =
        "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT, title TEXT, name TEXT, "
        "cwd TEXT, git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
        "archived INTEGER DEFAULT 0, updated_at INTEGER);";
    int updated = 100;
    for (const auto& t : threads) {
        std::string relative = ".codex/sessions/2025/06/01/rollout-" + t.id + ".jsonl";
        std::string path = home.write(relative, t.log);
        home.setModified(relative, now - t.minutesAgo * 60);
        sql += "INSERT INTO threads(id, rollout_path, title, cwd, git_branch, source, model, "
               "updated_at) VALUES(" +
               sqlText(t.id) + ", " + sqlText(path) + ", " + sqlText(t.title) + ", " +
               sqlText(cwd) + ", 'main', " + t.source + ", 'gpt-5-codex', " +
               std::to_string(updated--) + ");";
    }
    home.sqlite(".codex/state_5.sqlite", sql);
}

void writeClaude(FixtureHome& home, Date now) {
    struct Session {
        std::string project;
        std::string id;
        std::string log;
        double minutesAgo;
    };
    claude::Place app{"/home/user/work/app", "feature/login", "s", "1.0.58"};
    claude::Place site{"/home/user/work/site", "main", "s", "1.0.58"};
    std::vector<Session> sessions = {
        {"-home-user-work-app", "6c0d6a1e-0001-4000-8000-000000000001",
         claude::user("Add a login form", "p-1", app) +
             claude::assistantTool("Bash", R"({"command":"npm test"})", "toolu_1", {},
                                   "claude-sonnet-4-5", app),
         1},
        {"-home-user-work-app", "6c0d6a1e-0001-4000-8000-000000000002",
         claude::user("Choose a colour scheme", "p-1", app) +
             claude::assistantTool("AskUserQuestion", R"({"questions":[]})", "toolu_2", {},
                                   "claude-sonnet-4-5", app),
         3},
        {"-home-user-work-site", "6c0d6a1e-0001-4000-8000-000000000003",
         claude::turn("p-1", 5000, 7, site), 20},
        {"-home-user-work-site", "6c0d6a1e-0001-4000-8000-000000000004",
         claude::user("Publish the page", "p-1", site) +
             claude::record(R"("type":"assistant","isApiErrorMessage":true,"message":{"content":[{"type":"text","text":"API Error: overloaded"}]})",
                            site),
         30},
        {"-home-user-work-site", "6c0d6a1e-0001-4000-8000-000000000005",
         claude::user("Old question", "p-1", site), 60 * 24 * 3},
    };
    for (const auto& s : sessions) {
        std::string relative = ".claude/projects/" + s.project + "/" + s.id + ".jsonl";
        home.write(relative, s.log);
        home.setModified(relative, now - s.minutesAgo * 60);
    }
}

}  // namespace

void writeSampleHome(FixtureHome& home, Date now) {
    writeCodex(home, now);
    writeClaude(home, now);
}

}  // namespace korvane::testing

