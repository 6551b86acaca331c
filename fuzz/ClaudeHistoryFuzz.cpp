// Claude Desktop's usage history file.
#include "FuzzInput.h"
#include "usage/ClaudeHistory.h"

using namespace korvane;

// Parses the input as a usage history at a fixed time and, if it is accepted, also runs
// remaining() and available() on the result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto history = ClaudeHistory::parse(fuzz::bytesOf(data, size), fuzz::kNow);
    if (history) {
        for (const auto& reading : history->periods)
            reading.remaining();
        history->available(fuzz::kNow, {});
    }
    return 0;
}
