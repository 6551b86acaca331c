// DeepSeek balance replies.
#include "FuzzInput.h"
#include "usage/plans/DeepSeekBalance.h"

using namespace korvane;

// Parses the input as a balance reply and traps when an accepted amount is longer than kMaxAmount;
// rejected input simply passes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto balance = DeepSeekBalance::parse(fuzz::bytesOf(data, size), fuzz::kNow);
    if (balance)
        for (const auto& amount : balance->amounts)
            KORVANE_FUZZ_CHECK(amount.size() <= DeepSeekBalance::kMaxAmount);
    return 0;
}
