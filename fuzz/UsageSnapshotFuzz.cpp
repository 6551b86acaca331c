// Usage snapshot files as another process may have left them.
#include "FuzzInput.h"
#include "usage/UsageSnapshot.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto snapshot = UsageSnapshot::decode(fuzz::bytesOf(data, size));
    if (!snapshot) return 0;
    // A snapshot that was read back is written the same way again.
    if (auto encoded = snapshot->encode())
        KORVANE_FUZZ_CHECK(UsageSnapshot::decode(*encoded) == snapshot);
    return 0;
}
