// Hook payloads, for every provider word and both modes.
#include "FuzzInput.h"
#include "bridge/Incoming.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::string_view kProviders[] = {"claude", "codex",  "opencode",
                                                      "dsh",    "custom", "unknown"};
    constexpr size_t kCount = std::size(kProviders);
    // Indexes 0 to 5 pick a provider without interaction, 6 to 11 the same six with it. Index 8
    // gives 8 % 6 = 2, so "opencode" with Interactive::yes.
    auto [index, bytes] = fuzz::variantOf(data, size, kCount * 2);
    Interactive interactive = index >= kCount ? Interactive::yes : Interactive::no;
    Incoming::parse(bytes, kProviders[index % kCount], interactive, fuzz::kNow);
    return 0;
}
