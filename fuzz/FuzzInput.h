#pragma once
// Helpers shared by the fuzz targets: a fuzzer's input as a string view, with an optional
// leading byte that picks a variant (a source, a provider, an endpoint), so one target
// covers every branch of a parser that is keyed by the caller.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Date.h"

namespace korvane::fuzz {

// 2025-06-15T15:06:40Z: near the fixtures' dates, so reset times and ages pass their checks.
inline constexpr Date kNow = dateFromUnix(1750000000);

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte picks one of `count` variants; the rest is the parser's input.
struct Variant {
    size_t index = 0;
    std::string_view rest;
};

inline Variant variantOf(const uint8_t* data, size_t size, size_t count) {
    if (size == 0) return {0, {}};
    return {data[0] % count, bytesOf(data + 1, size - 1)};
}

}  // namespace korvane::fuzz

// A broken property found by a target: abort, so libFuzzer keeps the input.
#define KORVANE_FUZZ_CHECK(condition)       \
    do {                                    \
        if (!(condition)) __builtin_trap(); \
    } while (false)
