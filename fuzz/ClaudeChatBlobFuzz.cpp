// IndexedDB blob files of Claude Chat: whole, and only their recognition prefix.
#include "FuzzInput.h"
#include "sessions/claude_chat/ClaudeChatBlob.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [index, bytes] = fuzz::variantOf(data, size, 2);
    std::optional<uint64_t> prefix;
    if (index == 1) prefix = ClaudeChatBlob::kRecognitionPrefix;
    auto decoded = ClaudeChatBlob::decode(bytes, prefix);
    if (decoded) KORVANE_FUZZ_CHECK(decoded->size() <= ClaudeChatBlob::kMaxBytes);
    return 0;
}
