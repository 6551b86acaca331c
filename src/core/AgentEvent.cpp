#include "core/AgentEvent.h"

namespace korvane {

const std::set<std::string>& AgentEvent::builtInSources() {
    static const std::set<std::string> names{
        sources::kCodex,   sources::kClaudeCode, sources::kClaudeChat, sources::kOpenCode,
        sources::kHarness, sources::kMiniMax,    sources::kKimi};
    return names;
}

bool AgentEvent::isBuiltIn(const std::string& source) {
    return builtInSources().count(source) > 0;
}

}  // namespace korvane
