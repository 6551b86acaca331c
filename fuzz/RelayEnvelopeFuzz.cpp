// The local relay's envelope, as the server receives it from a hook client.
#include "FuzzInput.h"
#include "bridge/RelayEnvelope.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto envelope = decodeEnvelope(fuzz::bytesOf(data, size));
    if (!envelope) return 0;
    // What was accepted survives a round trip unchanged.
    if (auto encoded = encodeEnvelope(*envelope))
        KORVANE_FUZZ_CHECK(decodeEnvelope(*encoded) == envelope);
    return 0;
}
