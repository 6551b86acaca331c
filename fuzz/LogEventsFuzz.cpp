// Codex rollout lines and Claude Code project log lines, as LogEvents reads a log's tail.
#include "FuzzInput.h"
#include "sessions/readers/LogEvents.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kSources[] = {sources::kCodex, sources::kClaudeCode};
    auto [index, bytes] = fuzz::variantOf(data, size, 2);
    AgentEvent event;
    event.source = kSources[index];
    event.session = "s-1";
    event.date = kDistantPast;
    LogEvents::Parsed parsed = LogEvents::parse(bytes, event);
    KORVANE_FUZZ_CHECK(parsed.end <= bytes.size());
    return 0;
}
