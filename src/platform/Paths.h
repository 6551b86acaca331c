#pragma once
// Every location the system reads or writes, and the one table of the agents' folder layout
// that the watcher, the change classification, the readers and the diagnostics share. The
// agents' own folders lie under the home folder; the app's data and the desktop apps' data
// lie under the XDG base folders. Functions take the home folder so tests point it at a
// fixture; `homeDirectory()` reads $HOME once for the real process. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::paths {

// $HOME as read at the first call (the password database when unset); never ends in "/".
const std::string& homeDirectory();

// "a" + "/" + "b" with exactly one separator.
std::string join(std::string_view a, std::string_view b);

// The folder a location hangs from.
enum class Base : uint8_t { home, config, data };

struct Location {
    Base base;
    std::string_view relative;
};

// The folder a base stands for, for the user whose home folder is `home`: the home folder
// itself, or the XDG config and data homes. For the process's own home folder ($HOME, as
// given or resolved) $XDG_CONFIG_HOME and $XDG_DATA_HOME count when they hold absolute paths;
// otherwise, and for any other folder (a test's fixture home), the defaults ".config" and
// ".local/share" under it apply.
std::string base(const std::string& home, Base base);
// The same for a given value of the base's XDG variable (null when unset).
std::string base(const std::string& home, Base base, const char* variable);
// The absolute path of a location for the user whose home folder is `home`.
std::string at(const std::string& home, Location location);
// The location relative to the home folder when the base folders have their defaults.
std::string homeRelative(Location location);

// Agents' data, relative to the home folder.
inline constexpr std::string_view kCodexRoot = ".codex";
// Codex's state databases in its folder: this prefix, anything, then this extension.
inline constexpr std::string_view kCodexStatePrefix = "state_";
inline constexpr std::string_view kCodexStateExtension = "sqlite";
// The extension of the Codex and Claude Code session logs.
inline constexpr std::string_view kLogExtension = "jsonl";
inline constexpr std::string_view kCodexSessions = ".codex/sessions";
inline constexpr std::string_view kCodexHooks = ".codex/hooks.json";
inline constexpr std::string_view kClaudeRoot = ".claude";
inline constexpr std::string_view kClaudeProjects = ".claude/projects";
inline constexpr std::string_view kClaudeSettings = ".claude/settings.json";
inline constexpr std::string_view kHarnessRoot = ".dsh";
inline constexpr std::string_view kHarnessSessions = ".dsh/sessions";
inline constexpr std::string_view kHarnessStorages = ".dsh/storages";
inline constexpr std::string_view kHarnessWorkspace = ".dsh/storages/workspace.json";
inline constexpr std::string_view kHarnessProjectCache = ".dsh/storages/session_projcache/sessions";
inline constexpr std::string_view kHarnessPatch = ".dsh/profiles/desktop/cordis.patch.yml";
// A DeepSeek Harness session's log names, the compressed one preferred.
inline constexpr std::string_view kHarnessLogNames[] = {"session.v4.jsonl.zstd",
                                                        "session.v4.jsonl"};
inline constexpr std::string_view kOpenCodeData = ".local/share/opencode";
inline constexpr std::string_view kOpenCodeDatabase = ".local/share/opencode/opencode.db";
inline constexpr std::string_view kOpenCodeCache = ".cache/opencode";
inline constexpr std::string_view kOpenCodeModels = ".cache/opencode/models.json";
inline constexpr std::string_view kOpenCodePlugin = ".config/opencode/plugins/korvane.js";
inline constexpr std::string_view kMiniMaxSqlite = ".minimax/v2/sqlite";
inline constexpr std::string_view kMiniMaxDatabase = ".minimax/v2/sqlite/runtime-state.sqlite";

// The desktop apps' data.
inline constexpr Location kKimiAgent{Base::config, "kimi-desktop/kimi-agent"};
// The Kimi documents, each in the file of that name plus ".json".
inline constexpr std::string_view kKimiStatuses = "conversation-statuses";
inline constexpr std::string_view kKimiContextUsage = "conversation-context-usage";
inline constexpr std::string_view kKimiErrors = "conversation-errors";
inline constexpr std::string_view kKimiModels = "conversation-models";
inline constexpr std::string_view kKimiDocuments[] = {kKimiStatuses, kKimiContextUsage, kKimiErrors,
                                                      kKimiModels};
inline constexpr Location kClaudeDesktop{Base::config, "Claude"};
inline constexpr Location kClaudePlanHistory{Base::config, "Claude/plan-usage-history.json"};
inline constexpr Location kClaudeIndexedDb{Base::config, "Claude/IndexedDB"};
// The Claude web app's domain: names the blob folder and the chat links.
inline constexpr std::string_view kClaudeWebDomain = "claude.ai";
// The blob folder of the web app's origin: "https_" + domain + "_0.indexeddb.blob" inside the
// IndexedDB folder (checked below).
inline constexpr Location kClaudeChatBlobs{Base::config,
                                           "Claude/IndexedDB/https_claude.ai_0.indexeddb.blob"};
static_assert(kClaudeChatBlobs.base == kClaudeIndexedDb.base &&
              kClaudeChatBlobs.relative.substr(0, kClaudeIndexedDb.relative.size()) ==
                  kClaudeIndexedDb.relative &&
              kClaudeChatBlobs.relative.substr(kClaudeIndexedDb.relative.size()) ==
                  std::string_view("/https_claude.ai_0.indexeddb.blob") &&
              kClaudeWebDomain == "claude.ai");

// The app's settings.
inline constexpr Location kDefaultsFile{Base::config, "korvane/defaults.json"};
// The app's own folder and what lies in it.
inline constexpr Location kSupport{Base::data, "korvane"};
inline constexpr Location kExecutableCopy{Base::data, "korvane/bin/korvane"};
inline constexpr Location kUsage{Base::data, "korvane/Usage"};
inline constexpr Location kBridgeScript{Base::data, "korvane/bridge.mjs"};
inline constexpr Location kOpenCodeScript{Base::data, "korvane/opencode.mjs"};
inline constexpr Location kHarnessScript{Base::data, "korvane/harness.mjs"};

// Where the agents' command-line tools are looked for: these folders under home, then the
// system folders.
inline constexpr std::string_view kHomeToolFolders[] = {".local/bin", ".opencode/bin"};
const std::vector<std::string>& systemToolFolders();
// Codex executables that may answer the app-server limit query, in the order tried.
std::vector<std::string> codexExecutables(const std::string& home);

// What a change at a place means for the next read.
enum class Meaning : uint8_t {
    tree,            // the place or anything below it: the source is read fully
    itself,          // the place itself: read fully
    below,           // anything below the place, not the place itself: read fully
    database,        // the database file, or its "-wal" or "-journal" beside it: read fully
    stateDatabases,  // the place itself, or below it "state_" + anything ending in ".sqlite",
                     // ".sqlite-wal" or ".sqlite-journal": read fully; other names fall through
    logs,            // at or below: a ".jsonl" file is a changed log, a name without
                     // extension (a folder) a full read, any other name nothing
    projectLogs,     // the place and what lies directly in it: read fully; a file one folder
                     // down: as `logs`; deeper: nothing
    documents,       // the place itself, or one of the Kimi documents in it: read fully
    usageOf,         // the file: the source's usage changed
    usageFiles,      // the place: every source's usage; "<source>.json" in it: that source's
};

// Folder levels watched below a place; `kInFolder`: a file, watched through its folder.
inline constexpr int kInFolder = -1;

// One place of the folder layout: the source that reads it (empty for the usage folder,
// which serves every source), where it is, what a change there means, how deep it is watched.
struct Place {
    std::string_view source;
    Location location;
    Meaning meaning;
    int depth;
};

// The layout of every source, in classification order: the first place a changed path
// matches decides. Watch depths follow each agent's own layout: Codex logs lie in
// sessions/YYYY/MM/DD, DeepSeek Harness logs in sessions/<project>/<session>, the Claude
// Chat blobs two folder levels down.
const std::vector<Place>& layout();

// The per-user runtime folder for the relay socket: $XDG_RUNTIME_DIR when it is a directory
// owned by this user with mode 0700, else /tmp/korvane-<uid>/ (created 0700, checked with
// lstat). Empty when neither can be had safely.
std::string runtimeDir();

}  // namespace korvane::paths
