/*
 * Answers lookups over the fixed source names: whether a name is built in, and which hook word
 * belongs to it.
 */
#include "core/AgentEvent.h"

namespace korvane {

const std::set<std::string>& AgentEvent::builtInSources() {
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static const std::set<std::string> names(sources::kSessionOrder.begin(),
                                             sources::kSessionOrder.end());
    return names;
}

bool AgentEvent::isBuiltIn(const std::string& source) {
    return builtInSources().count(source) > 0;
}

namespace sources {
namespace {

struct Word {
    std::string_view word;
    const char* source;
};
// Sources without a row, such as Kimi, have no hook word.
constexpr std::array<Word, 4> kProviderWords = {{
    {"codex", kCodex},
    {"claude", kClaudeCode},
    {"opencode", kOpenCode},
    {"dsh", kHarness},
}};

}  // namespace

std::optional<std::string_view> fromProviderWord(std::string_view word) {
    for (const Word& w : kProviderWords)
        if (w.word == word) return w.source;
    return std::nullopt;
}

std::optional<std::string_view> providerWord(std::string_view source) {
    for (const Word& w : kProviderWords)
        if (w.source == source) return w.word;
    return std::nullopt;
}

}  // namespace sources

}  // namespace korvane
