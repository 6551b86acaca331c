#pragma once
// The "hook" and "event" command-line modes: forward one agent hook call to the running app
// and, for an interactive hook, print the app's answer for the agent. Initialises no GUI,
// prints nothing else, keeps at most the message limit + 1 bytes of standard input, and
// always exits 0 (an unreachable or refusing app hands the decision back to the agent).
// Runs on the calling thread and blocks within the relay client's time limits.

#include <optional>
#include <string>
#include <vector>

#include "bridge/RelaySocket.h"

namespace korvane {

struct HookOptions {
    std::optional<std::string> socketPath;  // default: LocalRelay::defaultPath()
    RelayTimings timings;
};

// `args` are the arguments after the executable's path: "hook" [provider] [...] or "event"
// [...]. Reads `inFd` to its end, writes an interactive reply to `outFd`. Ignores SIGPIPE
// for the rest of the process. Returns the exit status: 0.
int runHook(const std::vector<std::string>& args, int inFd, int outFd,
            const HookOptions& options = {});

}  // namespace korvane
