/*
 * Parses JSON bytes into nlohmann values and reads typed values out of them without throwing on
 * bad input. `parseJson` checks depth first, then repairs the encoding, then parses. The readers
 * test the kind before converting, and their keyed forms go through `jsonMember`, so a missing key
 * and a value of the wrong kind both give no value.
 */
#include "core/Json.h"

#include "core/Text.h"

namespace korvane {

// One pass with a counter and no recursion. With limit 1, "[[" is refused at the second bracket.
// Bracket kinds are not matched up; that is left to the parser.
bool nestsDeeperThan(std::string_view bytes, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<Json> parseJson(std::string_view bytes) {
    if (nestsDeeperThan(bytes, kMaxJsonDepth)) return std::nullopt;
    // Declared outside the branch because `bytes` may view it until the parse is done.
    std::string repaired;
    if (!isValidUtf8(bytes)) {
        repaired = repairUtf8(bytes);
        bytes = repaired;
    }
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<int64_t> jsonInteger(const Json& v) {
    // Must come before the next test: nlohmann also counts unsigned values as integers, and
    // reading one above int64's maximum as int64_t would wrap to a negative number.
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return wholeNumber(v.get<double>());
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
}

std::optional<std::string> jsonString(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<bool> jsonBool(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

// The pointer refers into `object`, so it is good only while that value lives and is not changed.
const Json* jsonMember(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> jsonInteger(const Json& o, std::string_view key) {
    const Json* m = jsonMember(o, key);
    return m ? jsonInteger(*m) : std::nullopt;
}
std::optional<double> jsonNumber(const Json& o, std::string_view key) {
    const Json* m = jsonMember(o, key);
    return m ? jsonNumber(*m) : std::nullopt;
}
std::optional<std::string> jsonString(const Json& o, std::string_view key) {
    const Json* m = jsonMember(o, key);
    return m ? jsonString(*m) : std::nullopt;
}
std::optional<bool> jsonBool(const Json& o, std::string_view key) {
    const Json* m = jsonMember(o, key);
    return m ? jsonBool(*m) : std::nullopt;
}

// An indent of -1 puts everything on one line, and `false` leaves non-ASCII characters unescaped.
std::string writeJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace korvane
