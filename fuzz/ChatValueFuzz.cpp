// One V8 serialized value, read with the chat index's limits.
#include "FuzzInput.h"
#include "sessions/claude_chat/ChatValue.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChatValue reader{fuzz::bytesOf(data, size)};
    reader.value(0, true);
    KORVANE_FUZZ_CHECK(reader.budget <= ChatValue::kBudget);
    return 0;
}
