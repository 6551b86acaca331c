// The status line JSON an agent pipes into the status line command.
#include "FuzzInput.h"
#include "core/AgentEvent.h"
#include "usage/UsageSnapshot.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string kSources[] = {sources::kClaudeCode, sources::kCodex};
    auto [index, bytes] = fuzz::variantOf(data, size, 2);
    auto snapshot = UsageSnapshot::parse(bytes, kSources[index], fuzz::kNow);
    if (snapshot) snapshot->encode();
    return 0;
}
