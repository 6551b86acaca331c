#pragma once
// Bundle identifiers of the apps of the two desktop-only agents, MiniMax Code and Kimi: a
// session of theirs is opened by activating its app, and the handler diagnostics extend this
// map with the other agents' apps. A constant built once on first use; any thread.

#include <map>
#include <string>

#include "core/AgentEvent.h"

namespace korvane {

// Source name → bundle identifier.
inline const std::map<std::string, std::string>& desktopSessionBundles() {
    static const std::map<std::string, std::string> bundles = {
        {sources::kMiniMax, "com.minimax.agent"},
        {sources::kKimi, "com.moonshot.kimichat"},
    };
    return bundles;
}

}  // namespace korvane
