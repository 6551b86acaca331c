/*
 * Checks how SourceChanges sorts absolute paths into three parts: sources to read in full, sources
 * whose usage changed, and single log files by source. The first tests pass paths through
 * fromPaths() and compare the parts, and one takes its paths from the shared layout table. The
 * later ones fill change sets by hand to check merge() and exclude(), where a full read of a
 * source takes the place of its file list. None of the paths is created on disk, so the expected
 * results follow from the text of the path alone.
 */
#include "sessions/SourceChanges.h"

#include <gtest/gtest.h>

#include "core/AgentEvent.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// Has no trailing slash; abs() adds the separator.
const std::string kHome = "/Users/u";
using Files = std::map<std::string, std::set<std::string>>;

// One path and the whole result expected for it. A part left empty must come back empty, so a path
// reported in two parts by mistake fails as well.
struct Row {
    std::string relative;  // appended to the home prefix
    std::set<std::string> sources;
    std::set<std::string> usage;
    Files files;
};

std::string abs(const std::string& rel) {
    return kHome + "/" + rel;
}

TEST(SourceChanges, ClassifiesEachPathByTheFirstMatchingRule) {
    const std::string blob = ".config/Claude/IndexedDB/https_claude.ai_0.indexeddb.blob";
    const std::string kimi = ".config/kimi-desktop/kimi-agent";
    const std::string usage = ".local/share/korvane/Usage";
    const std::string log = ".codex/sessions/2025/06/01/rollout-x.jsonl";
    // Near misses stand beside the matches. "sessionsx" starts like "sessions" but is another
    // folder, and the blob path with an "x" added no longer counts. A database's -wal and -journal
    // files stand for the database, while the -shm file of OpenCode gives nothing. A .jsonl log is
    // listed as a file, but a folder on the way to it asks for a full read. The doubled slash in a
    // Claude path is matched and then kept as it was given.
    const std::vector<Row> rows = {
        {".codex", {"Codex"}, {}, {}},
        {".codex/state_5.sqlite", {"Codex"}, {}, {}},
        {".codex/state_5.sqlite-wal", {"Codex"}, {}, {}},
        {".codex/state_5.sqlite-journal", {"Codex"}, {}, {}},
        {".codex/state_5.db", {}, {}, {}},
        {".codex/config.toml", {}, {}, {}},
        {log, {}, {}, {{"Codex", {abs(log)}}}},
        {".codex/sessions/2025/06/01", {"Codex"}, {}, {}},
        {".codex/sessions", {"Codex"}, {}, {}},
        {".codex/sessions/x.json", {}, {}, {}},
        {".codex/sessionsx/a.jsonl", {}, {}, {}},
        {".claude/projects/p/s.jsonl",
         {},
         {},
         {{"Claude Code", {abs(".claude/projects/p/s.jsonl")}}}},
        {".claude/projects//p/s.jsonl",
         {},
         {},
         {{"Claude Code", {abs(".claude/projects//p/s.jsonl")}}}},
        {".claude/projects/p", {"Claude Code"}, {}, {}},
        {".claude/projects", {"Claude Code"}, {}, {}},
        {".claude/projects/p/s/subagents/a.jsonl", {}, {}, {}},
        {".claude/projects/p/notes.txt", {}, {}, {}},
        {".claude/projects/p/sub", {"Claude Code"}, {}, {}},
        {".dsh/sessions", {"DeepSeek Harness"}, {}, {}},
        {".dsh/sessions/a/b.json", {"DeepSeek Harness"}, {}, {}},
        {".dsh/storages/workspace.json", {"DeepSeek Harness"}, {}, {}},
        {".dsh/storages/session_projcache/sessions/x", {"DeepSeek Harness"}, {}, {}},
        {".dsh/storages/other.json", {}, {}, {}},
        {".local/share/opencode/opencode.db", {"OpenCode"}, {}, {}},
        {".local/share/opencode/opencode.db-wal", {"OpenCode"}, {}, {}},
        {".local/share/opencode/opencode.db-shm", {}, {}, {}},
        {".local/share/opencode", {"OpenCode"}, {}, {}},
        {".cache/opencode/models.json", {"OpenCode"}, {}, {}},
        {".minimax/v2/sqlite/runtime-state.sqlite-journal", {"MiniMax Code"}, {}, {}},
        {".minimax/v2/sqlite", {"MiniMax Code"}, {}, {}},
        {".minimax/v2/sqlite/other.sqlite", {}, {}, {}},
        {kimi, {"Kimi"}, {}, {}},
        {kimi + "/conversation-statuses.json", {"Kimi"}, {}, {}},
        {kimi + "/conversation-context-usage.json", {"Kimi"}, {}, {}},
        {kimi + "/conversation-errors.json", {"Kimi"}, {}, {}},
        {kimi + "/conversation-models.json", {"Kimi"}, {}, {}},
        {kimi + "/conversation-titles.json", {}, {}, {}},
        {kimi + "/conversation-models.json.bak", {}, {}, {}},
        {blob, {"Claude Chat"}, {}, {}},
        {blob + "/1/00/0a", {"Claude Chat"}, {}, {}},
        {blob + "x", {}, {}, {}},
        {".config/Claude/plan-usage-history.json", {}, {"Claude Code"}, {}},
        {usage, {}, AgentEvent::builtInSources(), {}},
        {usage + "/Kimi.json", {}, {"Kimi"}, {}},
        {usage + "/Claude Code.json", {}, {"Claude Code"}, {}},
        {usage + "/Other.json", {}, {}, {}},
        {usage + "/Kimi.txt", {}, {}, {}},
        {"Documents/x.jsonl", {}, {}, {}},
    };
    for (const auto& row : rows) {
        // One path to a call, so that no row can add to or replace the result of another.
        auto c = SourceChanges::fromPaths({abs(row.relative)}, kHome);
        EXPECT_EQ(c.sources, row.sources) << row.relative;
        EXPECT_EQ(c.usage, row.usage) << row.relative;
        EXPECT_EQ(c.files, row.files) << row.relative;
    }
}

// "/Users/u2" begins with the home's text, so the prefix only counts when a slash follows it. The
// home folder itself gives nothing either.
TEST(SourceChanges, PathsOutsideTheHomeAreIgnoredCaseSensitively) {
    for (const char* path : {"/Users/other/.codex", "/Users/u2/.codex", "/Users/u",
                             "/users/u/.codex", "/Users/u/.Codex", "relative/.codex"})
        EXPECT_TRUE(SourceChanges::fromPaths({path}, kHome).empty()) << path;
}

// The watcher, the readers and this classification share one layout table: a change at each
// place reaches the source that reads it.
TEST(SourceChanges, EveryPlaceOfTheLayoutReachesItsSource) {
    for (const auto& place : paths::layout()) {
        const std::string location = paths::at(kHome, place.location);
        SCOPED_TRACE(location);
        using paths::Meaning;
        // Places that stand for what lies below them are tried with a child, the others with their
        // own path. The child "x" has no .jsonl ending, so under a projectLogs place it counts as
        // a folder and gives a full read, not a file.
        const bool below = place.meaning == Meaning::below || place.meaning == Meaning::projectLogs;
        auto changes = SourceChanges::fromPaths({below ? location + "/x" : location}, kHome);
        if (place.meaning == Meaning::usageFiles) {
            // A change to the usage folder itself doesn't say whose file changed, so all built-in
            // sources are named.
            EXPECT_EQ(changes.usage, AgentEvent::builtInSources());
        } else if (place.meaning == Meaning::usageOf) {
            EXPECT_EQ(changes.usage, std::set<std::string>{std::string(place.source)});
        } else {
            EXPECT_EQ(changes.sources, std::set<std::string>{std::string(place.source)});
            // Guards the spelling in the layout table: a name that AgentEvent doesn't know would
            // otherwise pass the check above, which compares the table with itself.
            EXPECT_TRUE(AgentEvent::isBuiltIn(std::string(place.source)));
        }
    }
}

TEST(SourceChanges, AFolderOfTheSameSourceWinsOverItsLogsInEitherOrder) {
    const std::string log = abs(".codex/sessions/2025/06/01/rollout-x.jsonl");
    const std::string folder = abs(".codex/sessions/2025/06/01");
    for (auto batch :
         {std::vector<std::string>{log, folder}, std::vector<std::string>{folder, log}}) {
        // The log lies in the reported folder, so the full read covers it. Both orders are tried
        // because the full read must drop files already collected and also keep later ones out.
        auto c = SourceChanges::fromPaths(batch, kHome);
        EXPECT_EQ(c.sources, std::set<std::string>{"Codex"});
        EXPECT_TRUE(c.files.empty());
    }
}

// Fills the list directly with the numbers from `from` up to, but not including, from + count:
// (40, 24) gives 40.jsonl to 63.jsonl. Overlapping ranges give equal names, which the sets then
// fold together.
SourceChanges filesOf(const std::string& source, int from, int count) {
    SourceChanges c;
    for (int i = from; i < from + count; ++i)
        c.files[source].insert("/Users/u/.codex/sessions/" + std::to_string(i) + ".jsonl");
    return c;
}

TEST(SourceChanges, MergeTurnsMoreThan64FilesIntoAFullRead) {
    SourceChanges a = filesOf("Codex", 0, 40);
    // 40 + 24 is exactly 64, which is still kept as a list.
    a.merge(filesOf("Codex", 40, 24));
    EXPECT_EQ(a.files["Codex"].size(), 64u);
    EXPECT_TRUE(a.sources.empty());

    SourceChanges b = filesOf("Codex", 0, 40);
    // 40 + 30 is 70, over the limit, so the source moves to `sources` and its entry leaves the
    // map.
    b.merge(filesOf("Codex", 40, 30));
    EXPECT_EQ(b.sources, std::set<std::string>{"Codex"});
    EXPECT_TRUE(b.files.empty());

    SourceChanges overlap = filesOf("Codex", 0, 40);
    // The limit applies to distinct files: 40 and the same 40 again stay 40, although the two
    // counts add up to 80.
    overlap.merge(filesOf("Codex", 0, 40));
    EXPECT_EQ(overlap.files["Codex"].size(), 40u);
}

TEST(SourceChanges, MergeWithAFullReadDropsTheFileListAndExcludeLeavesNoTrace) {
    SourceChanges c = filesOf("Codex", 0, 3);
    SourceChanges full;
    full.sources = {"Codex"};
    full.usage = {"Codex", "Kimi"};
    c.merge(full);
    EXPECT_EQ(c.sources, std::set<std::string>{"Codex"});
    EXPECT_TRUE(c.files.empty());

    // Codex is a full read and Claude Code a file list at this point, so exclude() has to clear
    // both forms, and the usage of Codex too. Only the usage of Kimi is left.
    c.merge(filesOf("Claude Code", 0, 2));
    c.exclude({"Codex", "Claude Code"});
    EXPECT_TRUE(c.sources.empty());
    EXPECT_EQ(c.usage, std::set<std::string>{"Kimi"});
    EXPECT_TRUE(c.files.empty());
}

TEST(SourceChanges, AllNamesEveryBuiltInSource) {
    auto all = SourceChanges::all();
    EXPECT_EQ(all.sources, AgentEvent::builtInSources());
    EXPECT_EQ(all.usage, AgentEvent::builtInSources());
    // No files are needed, as the full reads take in the logs.
    EXPECT_TRUE(all.files.empty());
}

}  // namespace
}  // namespace korvane
