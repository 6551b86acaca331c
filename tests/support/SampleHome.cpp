/*
 * Fills a fixture home directory with made-up sessions of seven agents, each stored the way that
 * agent keeps them: JSONL logs, SQLite databases, JSON documents or a compressed cache blob. The
 * entry point at the end hands the same `home` and `now` to one writer per agent; the writers
 * share nothing else. A writer lists its sessions in a local table, turns the rows into content
 * with the log, chat and desktop builders, then writes the result under the home. Ages are given
 * in minutes before `now` and end up as file modification times, stored timestamps or both. Where
 * a file is dated, it is written first and dated afterwards, because writing would reset its time.
 */
#include "support/SampleHome.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/Phase.h"
#include "platform/Paths.h"
#include "support/ChatBlobBuilder.h"
#include "support/DesktopFixtures.h"
#include "support/LogBuilders.h"

namespace korvane::testing {
namespace {

// Milliseconds since 1970 of `secondsAgo` before now, as the desktop agents store times.
int64_t millisAgo(Date now, double secondsAgo) {
    // The time in seconds is scaled to milliseconds and rounded, because the floating-point
    // product can land just below a whole number and a plain cast would then lose a millisecond.
    // The argument is in seconds, so callers holding minutes multiply by 60.
    return static_cast<int64_t>(std::llround(unixFromDate(now - secondsAgo) * 1000));
}

// Quotes text as an SQL string literal by doubling its single quotes: it's becomes 'it''s', and an
// empty string becomes ''. SQLite gives backslashes no special meaning in literals, so they pass
// through.
std::string sqlText(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// One row of the threads table together with the rollout log it points to. Entries that stop after
// `log` get the source 'cli' and an age of five minutes.
struct CodexThread {
    std::string id;
    std::string title;
    std::string log;
    // Pasted into the INSERT as it is, without sqlText, so it must be a complete SQL literal with
    // its own quotes. The sub-agent's JSON fits because it contains no single quote.
    std::string source = "'cli'";  // SQL text
    double minutesAgo = 5;
};

void writeCodex(FixtureHome& home, Date now) {
    // Seconds since 1970, three hours after `now`. The 10080-minute window below adds 86400 to it
    // and so resets 27 hours after `now`.
    const double resets = unixFromDate(now) + 3 * 3600;
    const std::string cwd = "/home/user/work/korvane";
    // The logs differ mainly in how they end: an open turn with token counts, an unanswered
    // approval request, a completed turn, an aborted one, a failed one, and a sub-agent's open
    // turn whose source names the first thread as parent. If the first id changes, the parent id
    // in the last entry must change with it. sessionMeta gets no id here, so the logs carry the
    // default one; the file name and the table row hold the thread's own id.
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
             codex::event(
                 R"({"type":"turn_failed","turn_id":"t1","last_agent_message":"network"})")},
        {"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a06", "",
         codex::sessionMeta(cwd) + codex::taskStarted("t1"),
         R"('{"subagent":{"thread_spawn":{"parent_thread_id":"0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a01"}}}')",
         2},
    };
    std::string sql =
        "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT, title TEXT, name TEXT, "
        "cwd TEXT, git_branch TEXT, source TEXT, model TEXT, attached_thread_parent_id TEXT, "
        "archived INTEGER DEFAULT 0, updated_at INTEGER);";
    // A rank, not a clock time: the six threads get 100 down to 95, so sorting by updated_at,
    // newest first, gives the order of the table above whatever the file ages are.
    int updated = 100;
    for (const auto& t : threads) {
        std::string relative = ".codex/sessions/2025/06/01/rollout-" + t.id + ".jsonl";
        // The returned path goes into rollout_path, so the log has to be written before its row is
        // composed.
        std::string path = home.write(relative, t.log);
        home.setModified(relative, now - t.minutesAgo * 60);
        // Columns not named here keep their defaults: name and attached_thread_parent_id are NULL
        // and archived is 0. The sub-agent's parent is therefore found only in its source column.
        sql +=
            "INSERT INTO threads(id, rollout_path, title, cwd, git_branch, source, model, "
            "updated_at) VALUES(" +
            sqlText(t.id) + ", " + sqlText(path) + ", " + sqlText(t.title) + ", " + sqlText(cwd) +
            ", 'main', " + t.source + ", 'gpt-5-codex', " + std::to_string(updated--) + ");";
    }
    // The script creates the table and then inserts the rows, so it runs once, after the loop has
    // added the last INSERT.
    home.sqlite(".codex/state_5.sqlite", sql);
}

void writeClaude(FixtureHome& home, Date now) {
    struct Session {
        // The log's folder under projects: the working directory with slashes turned into dashes,
        // so /home/user/work/app gives -home-user-work-app. It has to agree with the Place stamped
        // into the session's records.
        std::string project;
        std::string id;
        std::string log;
        double minutesAgo;
    };
    // Both places use the same session text "s", so the sessions are told apart by file name and
    // not by what their records say.
    claude::Place app{"/home/user/work/app", "feature/login", "s", "1.0.58"};
    claude::Place site{"/home/user/work/site", "main", "s", "1.0.58"};
    // The endings set the sessions apart: a Bash call without a result, an AskUserQuestion call
    // without a result, a full turn, an API error record, and a prompt left unanswered for three
    // days (60 * 24 * 3 = 4320 minutes).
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
             claude::record(
                 R"("type":"assistant","isApiErrorMessage":true,"message":{"content":[{"type":"text","text":"API Error: overloaded"}]})",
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

// One session of every phase DeepSeek Harness can show (an old running one is shown idle),
// a sub-agent, a compressed log, and sessions that are not listed: an archived one with its
// sub-agent, and one that was opened but never started a turn.
void writeHarness(FixtureHome& home, Date now) {
    using namespace harness;
    struct Session {
        std::string project;
        std::string id;
        std::string log;
        double minutesAgo;
        // Selects both the .zstd suffix and the framed content below, so the name and the bytes
        // cannot disagree.
        bool compressed = false;
        std::optional<Metadata> metadata = std::nullopt;
    };
    const std::string app = "/home/user/work/app";
    const std::string site = "/home/user/work/site";
    // A top-level session (delegation depth 0, no parent) before its first turn. Used alone, it is
    // the session that was opened but never started.
    auto opened = [&](const std::string& id, const std::string& cwd) {
        return header(id, cwd) + modelSelection("deepseek-chat");
    };
    // A session of depth 1 that names its parent and stops at a tool call without a result. The
    // directory is fixed to `app`, so its parent should be an `app` session too.
    auto subAgent = [&](const std::string& id, const std::string& parent) {
        return header(id, app, 1, parent) + turnStart(1) + stepStart(1) +
               toolCall(1, "grep", "call_s1");
    };
    // The token count and the context window are JSON texts, not quoted strings: "48210" is
    // written as the number 48210, about 38% of 128000.
    auto meta = [](std::string title, std::string tokens) {
        return Metadata{std::move(title), std::string("deepseek"), std::string("deepseek-chat"),
                        std::move(tokens), std::string("128000")};
    };
    // Ids tie some entries together: a sub-agent passes its parent's id, and ses_f81b2d6a90
    // appears again in the archived list written below. The differing seeds (11 to 16) keep the
    // generated prose from repeating between sessions. The entry aged 60 * 24 * 2 = 2880 minutes
    // still has an open tool call after two days; it is the old running one.
    const std::vector<Session> sessions = {
        {"app", "ses_7a1f3c9e2b",
         opened("ses_7a1f3c9e2b", app) + turn(1, 3000, 11) + turnStart(2) + stepStart(2) +
             toolCall(2, "run_tests", "call_2a"),
         1, true, meta("Speed up the test suite", "48210")},
        {"app", "ses_7a1f3c9e2c", subAgent("ses_7a1f3c9e2c", "ses_7a1f3c9e2b"), 1},
        {"app", "ses_5d20b81a44",
         opened("ses_5d20b81a44", app) + turn(1, 1500, 12) + turnStart(2) +
             toolCall(2, "bash", "call_b1") + approvalAsked(2, "appr_1"),
         2, false, meta("Clean the build folder", "20480")},
        {"site", "ses_c3e9a07f18",
         opened("ses_c3e9a07f18", site) + title("Pick a colour scheme") + turnStart(1) +
             toolCall(1, "ask_user_question", "call_q1"),
         4},
        {"site", "ses_0b6d42e7a5",
         opened("ses_0b6d42e7a5", site) + turn(1, 4000, 13) + turn(2, 2500, 14), 25, true,
         meta("Rewrite the landing page", "91000")},
        {"site", "ses_9e14f6c230",
         opened("ses_9e14f6c230", site) + turnStart(1) + stepStart(1) + turnEnd(1, "error"), 40},
        {"app", "ses_41aa8d0c7e",
         opened("ses_41aa8d0c7e", app) + turn(1, 1200, 15) + turnStart(2) +
             assistantMessage(2, prose(2000, 16)) + turnEnd(2, "max-tokens"),
         50, false, meta("Explain the cache", "127500")},
        {"app", "ses_2c7e19b3d0",
         opened("ses_2c7e19b3d0", app) + turnStart(1) + toolCall(1, "read_file", "call_r1"),
         60 * 24 * 2},
        {"app", "ses_f81b2d6a90",
         opened("ses_f81b2d6a90", app) + turnStart(1) + toolCall(1, "read_file", "call_a1"), 3},
        {"app", "ses_f81b2d6a91", subAgent("ses_f81b2d6a91", "ses_f81b2d6a90"), 3},
        {"site", "ses_6e0c5b7d12", opened("ses_6e0c5b7d12", site), 10},
    };
    for (const auto& s : sessions) {
        std::string relative = ".dsh/sessions/" + s.project + "/" + s.id + "/session.v4.jsonl";
        if (s.compressed) relative += ".zstd";
        // Four lines go into a frame, so a longer log becomes several concatenated zstd frames and
        // a reader has to continue past the first.
        home.write(relative, s.compressed ? zstdFrames(s.log, 4) : s.log);
        home.setModified(relative, now - s.minutesAgo * 60);
        // Sessions without metadata get no cache file. One of them, ses_c3e9a07f18, carries its
        // title as a record in the log instead.
        if (s.metadata)
            home.write(std::string(paths::kHarnessProjectCache) + "/" + s.id + ".json",
                       metadata(*s.metadata));
    }
    // Only the archived parent's id is listed. Its sub-agent is tied to the archive solely by the
    // parent id in its own header.
    home.write(paths::kHarnessWorkspace,
               writeJson({{"global", {{"archivedSessionIds", {"ses_f81b2d6a90"}}}},
                          {"recentProjects", {app, site}}}));
}

// OpenCode's database shows no waiting sessions (those come through its hooks).
void writeOpenCode(FixtureHome& home, Date now) {
    struct Shape {
        std::string id;
        std::string title;
        std::optional<Phase> phase;  // none: no messages yet
        double minutesAgo;
        std::optional<std::string> parent = std::nullopt;
        bool archived = false;
    };
    const std::vector<Shape> shapes = {
        {"ses_4f1c2a9b7ffeKq7bZ1xYw2mN", "Add dark mode", Phase::running, 1},
        {"ses_4f1c2a9b7fffLr8cA2yZx3nO", "Search for colour tokens", Phase::running, 1,
         std::string("ses_4f1c2a9b7ffeKq7bZ1xYw2mN")},
        {"ses_4f1c2b01aa10Ms9dB3zAy4oP", "Upgrade the router", Phase::done, 15},
        {"ses_4f1c2b01aa11Nt0eC4aBz5pQ", "Deploy to staging", Phase::failed, 35},
        {"ses_4f1c2b01aa12Ou1fD5bCa6qR", "Benchmark the parser", Phase::interrupted, 45},
        {"ses_4f1c2b01aa13Pv2gE6cDb7rS", "New session", std::nullopt, 60 * 3},
        {"ses_4f1c2b01aa14Qw3hF7dEc8sT", "Old experiment", Phase::done, 60 * 24 * 5, std::nullopt,
         true},
    };
    std::vector<OpenCodeSession> sessions;
    // Counts across sessions, not within one, so message ids stay unique in the whole database.
    int message = 0;
    for (const auto& shape : shapes) {
        OpenCodeSession s;
        s.id = shape.id;
        s.title = shape.title;
        s.directory = "/home/user/work/app";
        s.parent = shape.parent;
        s.updated = millisAgo(now, shape.minutesAgo * 60);
        // The archive mark is a time rather than a flag; left unset, the session counts as not
        // archived.
        if (shape.archived) s.archived = s.updated;
        if (shape.phase) {
            // The reply is used without a check, so the table may only hold phases for which
            // openCodeReplyFor gives one.
            auto reply = openCodeReplyFor(*shape.phase);
            // The prompt is dated 20 seconds before the reply.
            const int64_t asked = s.updated - 20000;
            s.messages.push_back({"msg_" + std::to_string(++message), asked,
                                  openCodeUser(reply->provider, reply->model, asked)});
            // Moves the ready-made reply to the session's time while keeping its duration. With
            // created 1000, completed 4000 and updated 900000 the shift is 899000, giving 900000
            // and 903000. The shift must be taken before `created` changes.
            const int64_t shift = s.updated - reply->created;
            reply->created += shift;
            // A reply without a completion time stays without one; filling it in would make an
            // unfinished reply look finished.
            if (reply->completed) *reply->completed += shift;
            // The reply is turned into message text here, so the times have to be shifted before
            // this point.
            s.messages.push_back(
                {"msg_" + std::to_string(++message), reply->created, openCodeAssistant(*reply)});
        }
        sessions.push_back(std::move(s));
    }
    writeOpenCodeDatabase(home, sessions);
    writeOpenCodeCatalog(home, {{"anthropic", {{"claude-sonnet-4", 200000}}}});
}

void writeMiniMax(FixtureHome& home, Date now) {
    struct Shape {
        std::string id;
        std::string title;
        Phase phase;
        double minutesAgo;
        bool question = false;  // a running session waiting on a questionnaire
        std::optional<std::string> parent = std::nullopt;
    };
    // The second entry's parent is the first entry's id. "Plan the trip" has the same running
    // phase as its neighbours, and only its pending question sets it apart.
    const std::vector<Shape> shapes = {
        {"mm-sess-01J8Z3K4R7", "Draft the quarterly report", Phase::running, 1},
        {"mm-sess-01J8Z3K4R8", "Collect sources", Phase::running, 1, false,
         std::string("mm-sess-01J8Z3K4R7")},
        {"mm-sess-01J8Z3M2A1", "Send the invoices", Phase::waiting, 3},
        {"mm-sess-01J8Z3M2A2", "Plan the trip", Phase::running, 5, true},
        {"mm-sess-01J8Z3P9C4", "Summarise the meeting", Phase::done, 20},
        {"mm-sess-01J8Z3P9C5", "Translate the contract", Phase::failed, 30},
        {"mm-sess-01J8Z3P9C6", "Scrape the price list", Phase::interrupted, 50},
        {"mm-sess-01J8Z3Q0D7", "Ideas", Phase::idle, 60 * 6},
    };
    std::vector<MiniMaxSession> sessions;
    for (const auto& shape : shapes) {
        MiniMaxSession s;
        s.id = shape.id;
        s.status = miniMaxStatusFor(shape.phase);
        s.title = shape.title;
        s.updated = millisAgo(now, shape.minutesAgo * 60);
        s.parent = shape.parent;
        s.workspace = "/home/user/Documents/minimax";
        s.projectWorkspace = "/home/user/work/reports";
        s.extraData = miniMaxExtraData("MiniMax-M2", 204800);
        // Only a done session has a "completed" turn state. The others, failed and interrupted
        // included, have none and are told apart by the session status.
        s.states.push_back({std::string("turn-3"), shape.phase == Phase::done
                                                       ? std::optional<std::string>("completed")
                                                       : std::nullopt});
        // Two usage entries five seconds apart, with different amounts, so taking the first
        // instead of the latest gives a visibly different figure.
        s.usage.push_back({s.updated - 5000, miniMaxTokens(30000)});
        s.usage.push_back({s.updated, miniMaxTokens(61250)});
        if (shape.question) s.questions.push_back({});
        sessions.push_back(std::move(s));
    }
    // Neither is listed.
    MiniMaxSession archived;
    archived.id = "mm-sess-01J8Y0A0A0";
    archived.status = "completed";
    archived.title = "Archived chat";
    // Nine days, written out in seconds because millisAgo takes seconds; the table above holds
    // minutes.
    archived.updated = millisAgo(now, 60 * 60 * 24 * 9);
    archived.archived = true;
    // Copied once the archived session is filled in, so it shares the status, title and time. The
    // archived flag is then cleared, leaving visibility as the only thing that keeps this one off
    // the list.
    MiniMaxSession hidden = archived;
    hidden.id = "mm-sess-01J8Y0A0A1";
    hidden.archived = false;
    hidden.visibility = "hidden";
    sessions.push_back(archived);
    sessions.push_back(hidden);
    writeMiniMaxDatabase(home, sessions);
}

void writeKimi(FixtureHome& home, Date now) {
    struct Shape {
        std::string uuid;
        Phase phase;
        double minutesAgo;
    };
    // The newest entry is one minute old, which is the 60 seconds the documents are set back by
    // below. Change the two together.
    const std::vector<Shape> shapes = {
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b01", Phase::running, 1},
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b02", Phase::waiting, 2},
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b03", Phase::done, 12},
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b04", Phase::failed, 33},
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b05", Phase::interrupted, 48},
        {"5e0b7a2c-1d4f-4e8a-9b3c-7f6e5d4c3b06", Phase::idle, 60 * 26},
    };
    // The conversations are gathered first because they share a few documents instead of having a
    // file each. A conversation's own age therefore survives only as the ISO time in its usage
    // entry.
    std::vector<KimiConversation> conversations;
    for (const auto& shape : shapes) {
        KimiConversation c;
        c.key = kimiKey(shape.uuid);
        c.status = kimiStatusFor(shape.phase);
        c.usage = kimiUsage(formatIso8601(now - shape.minutesAgo * 60), "kimi-k2", 52000, 262144);
        c.model = "kimi-k2";
        // Only the failed conversation gets an error list; for the rest it keeps its default.
        if (shape.phase == Phase::failed)
            c.errors = Json::array({{{"code", "rate_limited"}, {"message", "Too many requests"}}});
        conversations.push_back(std::move(c));
    }
    writeKimiDocuments(home, conversations);
    // The documents were last written when the newest conversation changed, not when the
    // sample was made: the reader dates a session by the later of the two.
    for (const char* name : {"conversation-statuses", "conversation-context-usage",
                             "conversation-errors", "conversation-models"})
        home.setModified(kimiDocument(name), now - 60);
}

// Claude Chat shows running, settled (done) and never-settled (idle) conversations; archived
// and temporary ones are left out.
void writeClaudeChat(FixtureHome& home, Date now) {
    // Fills in what the conversations have in common and leaves the state fields at their
    // defaults, so the lines after each call show exactly what makes that conversation different.
    auto chat = [&](const char* uuid, const char* name, double minutesAgo) {
        ChatConversation c;
        c.uuid = uuid;
        c.name = name;
        c.updatedAt = formatIso8601(now - minutesAgo * 60);
        c.model = "claude-sonnet-4-5";
        return c;
    };
    ChatConversation running = chat("3f2a1b0c-9d8e-4f70-a6b5-c4d3e2f1a001", "Trip to Kazan", 1);
    running.liveStatus = "running";
    running.project = "Travel";
    ChatConversation settled = chat("3f2a1b0c-9d8e-4f70-a6b5-c4d3e2f1a002", "Tax questions", 30);
    // A settle time equal to the update time marks this one as done. `fresh` below gets neither a
    // settle time nor a live status, which makes it idle.
    settled.lastSettledAt = settled.updatedAt;
    ChatConversation fresh = chat("3f2a1b0c-9d8e-4f70-a6b5-c4d3e2f1a003", "Untitled draft", 90);
    ChatConversation archived = chat("3f2a1b0c-9d8e-4f70-a6b5-c4d3e2f1a004", "Old recipes", 600);
    archived.archived = true;
    // Settled like a done conversation, so the archived flag alone is what leaves it out.
    archived.lastSettledAt = archived.updatedAt;
    ChatConversation temporary = chat("3f2a1b0c-9d8e-4f70-a6b5-c4d3e2f1a005", "Scratch", 5);
    temporary.temporary = true;

    // The conversations are spread over two pages, so a reader that stops at the first would miss
    // `fresh`. They must be complete by now, since the cache is built from their current values.
    const std::string cache =
        chatCache({ChatQuery{pagedData({{running, settled}, {fresh, archived, temporary}})}});
    // The blob path constant is turned into a path relative to the home, the form home.write
    // takes.
    const std::string relative = paths::homeRelative(paths::kClaudeChatBlobs) + "/1/00/2a";
    home.write(relative, compressBlob(cache));
    // One minute, the age of the newest conversation, so the blob does not look newer than what it
    // holds.
    home.setModified(relative, now - 60);
}

}  // namespace

// One `now` serves the seven writers, so ages can be compared between agents. No writer reads what
// another wrote, so their order does not matter.
void writeSampleHome(FixtureHome& home, Date now) {
    writeCodex(home, now);
    writeClaude(home, now);
    writeClaudeChat(home, now);
    writeOpenCode(home, now);
    writeHarness(home, now);
    writeMiniMax(home, now);
    writeKimi(home, now);
}

}  // namespace korvane::testing
