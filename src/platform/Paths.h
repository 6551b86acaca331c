#pragma once
// Every location the system reads or writes, relative to the home folder exactly as the
// agents and the app lay them out. Functions take the home folder so tests point it at a
// fixture; `homeDirectory()` reads $HOME once for the real process.

#include <string>
#include <string_view>

namespace korvane::paths {

// $HOME as read at the first call (the password database when unset); never ends in "/".
const std::string& homeDirectory();

// "a" + "/" + "b" with exactly one separator.
std::string join(std::string_view a, std::string_view b);

// Agents' data, relative to the home folder.
inline constexpr std::string_view kCodexRoot = ".codex";
inline constexpr std::string_view kCodexSessions = ".codex/sessions";
inline constexpr std::string_view kCodexHooks = ".codex/hooks.json";
inline constexpr std::string_view kClaudeRoot = ".claude";
inline constexpr std::string_view kClaudeProjects = ".claude/projects";
inline constexpr std::string_view kClaudeSettings = ".claude/settings.json";
inline constexpr std::string_view kHarnessRoot = ".dsh";
inline constexpr std::string_view kHarnessSessions = ".dsh/sessions";
inline constexpr std::string_view kHarnessWorkspace = ".dsh/storages/workspace.json";
inline constexpr std::string_view kHarnessProjectCache = ".dsh/storages/session_projcache/sessions";
inline constexpr std::string_view kHarnessPatch = ".dsh/profiles/desktop/cordis.patch.yml";
inline constexpr std::string_view kOpenCodeData = ".local/share/opencode";
inline constexpr std::string_view kOpenCodeDatabase = ".local/share/opencode/opencode.db";
inline constexpr std::string_view kOpenCodeModels = ".cache/opencode/models.json";
inline constexpr std::string_view kOpenCodePlugin = ".config/opencode/plugins/korvane.js";
inline constexpr std::string_view kMiniMaxSqlite = ".minimax/v2/sqlite";
inline constexpr std::string_view kMiniMaxDatabase = ".minimax/v2/sqlite/runtime-state.sqlite";
inline constexpr std::string_view kKimiAgent =
    "Library/Application Support/kimi-desktop/kimi-agent";
inline constexpr std::string_view kClaudeDesktop = "Library/Application Support/Claude";
inline constexpr std::string_view kClaudePlanHistory =
    "Library/Application Support/Claude/plan-usage-history.json";
inline constexpr std::string_view kClaudeIndexedDb = "Library/Application Support/Claude/IndexedDB";
// The Claude web app's domain: names the blob folder and the chat links.
inline constexpr std::string_view kClaudeWebDomain = "claude.ai";
// "https_" + domain + "_0.indexeddb.blob" inside the IndexedDB folder, relative to home.
std::string claudeChatBlobFolder();

// The app's own folder and what lies in it.
inline constexpr std::string_view kSupport = "Library/Application Support/Korvane";
inline constexpr std::string_view kExecutableCopy =
    "Library/Application Support/Korvane/bin/Korvane";
inline constexpr std::string_view kUsage = "Library/Application Support/Korvane/Usage";

// The per-user runtime folder for the relay socket: $XDG_RUNTIME_DIR when it is a directory
// owned by this user with mode 0700, else /tmp/korvane-<uid>/ (created 0700, checked with
// lstat). Empty when neither can be had safely.
std::string runtimeDir();

}  // namespace korvane::paths
