// Claude Chat's client-state cache (V8 serialized values), as decoded from a blob.
#include "FuzzInput.h"
#include "sessions/claude_chat/ClaudeChatIndex.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::bytesOf(data, size);
    ClaudeChatIndex::isIndex(bytes);
    ClaudeChatIndex::parse(bytes);
    return 0;
}
