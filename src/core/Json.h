#pragma once
// The value rules for JSON read from outside, over nlohmann::json (small documents: hook
// payloads, configuration, plan replies, snapshots). An integer is a number with a whole
// value (4.0 counts), range-checked before any cast; a Boolean is never a number; strings
// come only from strings. simdjson values get the same rules in JsonSimd.h.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

using Json = nlohmann::json;

inline constexpr size_t kMaxJsonDepth = 512;

// Parses a whole document; no value when malformed, nested deeper than kMaxJsonDepth, or
// empty. Invalid UTF-8 is repaired to U+FFFD first.
std::optional<Json> parseJson(std::string_view bytes);
// Whether brackets nest deeper than `limit` anywhere (strings are skipped).
bool nestsDeeperThan(std::string_view bytes, size_t limit);

std::optional<int64_t> jsonInteger(const Json& value);
std::optional<double> jsonNumber(const Json& value);
std::optional<std::string> jsonString(const Json& value);
std::optional<bool> jsonBool(const Json& value);

// The member of an object, or null when `object` is not an object or lacks the key.
const Json* jsonMember(const Json& object, std::string_view key);
std::optional<int64_t> jsonInteger(const Json& object, std::string_view key);
std::optional<double> jsonNumber(const Json& object, std::string_view key);
std::optional<std::string> jsonString(const Json& object, std::string_view key);
std::optional<bool> jsonBool(const Json& object, std::string_view key);

// Compact serialization; invalid UTF-8 in strings is replaced rather than thrown on.
std::string writeJson(const Json& value);

// Whole-value doubles inside int64's range become integers; others nothing.
inline std::optional<int64_t> wholeNumber(double d) {
    if (!(d == d)) return std::nullopt;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    auto i = static_cast<int64_t>(d);
    if (static_cast<double>(i) != d) return std::nullopt;
    return i;
}

}  // namespace korvane
