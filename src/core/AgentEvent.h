#pragma once
// The session record every part of the system passes around: one agent session as shown.
// A plain value; every producer fills all sixteen fields. Records live in memory only.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Phase.h"
#include "core/WindowLimit.h"

namespace korvane {

struct AgentEvent {
    std::string source;   // display name of the agent source
    std::string session;  // the agent's own session id
    Date date = 0;        // latest activity
    Phase phase = Phase::idle;
    std::string turn;  // id of the current turn; empty when none
    std::string project;
    std::string title;
    std::string model;
    std::string branch;
    std::string detail;
    std::optional<std::string> parent;       // parent session id (not key) of a child session
    std::optional<std::string> destination;  // link that opens the session in its app
    std::vector<WindowLimit> quota;
    std::optional<Date> quotaDate;
    std::optional<ContextUsage> context;
    std::string provider;

    // The session key: source, ":", session id.
    std::string id() const { return source + ":" + session; }
    bool operator==(const AgentEvent&) const = default;

    // The names of sources::kSessionOrder as a set.
    static const std::set<std::string>& builtInSources();
    static bool isBuiltIn(const std::string& source);
};

// Source names, for code that names one source.
namespace sources {
inline constexpr const char* kCodex = "Codex";
inline constexpr const char* kClaudeCode = "Claude Code";
inline constexpr const char* kClaudeChat = "Claude Chat";
inline constexpr const char* kOpenCode = "OpenCode";
inline constexpr const char* kHarness = "DeepSeek Harness";
inline constexpr const char* kMiniMax = "MiniMax Code";
inline constexpr const char* kKimi = "Kimi";

// Every built-in source, in the order their sessions are listed.
inline constexpr std::array<const char*, 7> kSessionOrder = {
    kCodex, kClaudeCode, kClaudeChat, kOpenCode, kHarness, kMiniMax, kKimi};

// The word a hook command names its agent by ("korvane hook codex") and back: "codex",
// "claude", "opencode", "dsh". No value for any other word or source.
std::optional<std::string_view> fromProviderWord(std::string_view word);
std::optional<std::string_view> providerWord(std::string_view source);
}  // namespace sources

// The longest session id (in characters) taken from an agent; longer ones are damage.
inline constexpr size_t kMaxSessionId = 160;

}  // namespace korvane
