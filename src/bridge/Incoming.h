#pragma once
// One hook message from an agent, parsed: the session record it updates, optionally a request
// for the user (an approval or a question) and optionally the id of a tool call that has just
// finished. `Incoming::parse` is a pure function of its arguments (plus a random request id):
// the relay calls it on its background queue and hands the value to the panel model on the
// main thread. It never throws, logs nothing, and gives no value for anything malformed,
// unknown or over a limit; the relay then closes the connection without a reply, which leaves
// the decision to the agent.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Prompt.h"
#include "core/AgentEvent.h"
#include "core/Date.h"

namespace korvane {

// The "--interactive" flag of the hook command line: whether a hook client waits for a reply.
enum class Interactive : bool { no = false, yes = true };

struct Incoming {
    AgentEvent event;
    std::optional<Prompt> request;             // approvals and questions only
    std::optional<std::string> completedTool;  // tool call id of a "PostToolUse"

    bool operator==(const Incoming&) const = default;

    static constexpr size_t kMaxAgentName = 48;  // characters, "custom" agents
    // Larger payloads still update the session but never become a request.
    static constexpr size_t kMaxRequestPayload = 65536;  // bytes

    // Detail of a waiting session whose interactive call brought no request.
    static constexpr std::string_view kContinueInAgent = "Продолжите в агенте";

    // `bytes` is the hook's standard input; `provider` the command line's word ("codex",
    // "claude", "opencode", "dsh", or "custom" for agents reported from outside); `now`
    // stamps the event and starts the request's answer window.
    static std::optional<Incoming> parse(std::string_view bytes, std::string_view provider,
                                         Interactive interactive, Date now);
};

}  // namespace korvane
