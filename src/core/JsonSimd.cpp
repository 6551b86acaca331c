/*
 * Reads typed values out of simdjson elements, and rewrites documents that simdjson refuses
 * because of a huge integer. Each reader checks the element's type before converting, since
 * simdjson's conversions throw on a mismatch; a wrong kind thus becomes no value. The object
 * helpers look a member up first and pass it to the matching reader. Elements, objects and string
 * views refer to the parser's document and must not outlive it.
 */
#include "core/JsonSimd.h"

#include <vector>

#include "core/Json.h"
#include "core/Text.h"

namespace korvane {

// A number such as 18446744073709551616 is too large for 64 bits, so nlohmann stores it as a
// double and writes 1.8446744073709552e+19, which simdjson accepts as a DOUBLE. Digits beyond a
// double's precision are lost on the way. The ordered type keeps members in document order, where
// the plain one would sort them by key.
std::optional<std::string> rewrittenByFullParser(std::string_view bytes) {
    if (nestsDeeperThan(bytes, kMaxJsonDepth)) return std::nullopt;
    std::string repaired;
    if (!isValidUtf8(bytes)) {
        repaired = repairUtf8(bytes);
        bytes = repaired;
    }
    using Ordered = nlohmann::ordered_json;
    // simdjson finds the first of repeated keys; the full parser would keep the last.
    std::vector<std::vector<std::string>> seen;  // keys per open object or array
    Ordered::parser_callback_t firstKeys = [&](int, Ordered::parse_event_t event, Ordered& parsed) {
        switch (event) {
            case Ordered::parse_event_t::object_start:
            case Ordered::parse_event_t::array_start:
                seen.emplace_back();
                return true;
            case Ordered::parse_event_t::object_end:
            case Ordered::parse_event_t::array_end:
                if (!seen.empty()) seen.pop_back();
                return true;
            case Ordered::parse_event_t::key: {
                if (seen.empty() || !parsed.is_string()) return true;
                auto& keys = seen.back();
                const auto& key = parsed.get_ref<const std::string&>();
                // Returning false for a key makes the parser drop that member, so {"a":1,"a":2}
                // keeps 1.
                for (const auto& k : keys)
                    if (k == key) return false;
                keys.push_back(key);
                return true;
            }
            default:
                return true;
        }
    };
    Ordered value = Ordered::parse(bytes.begin(), bytes.end(), firstKeys, false);
    if (value.is_discarded()) return std::nullopt;
    return value.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

// simdjson reports INT64 for integers that fit it and UINT64 for larger ones, so the range check
// guards the cast against wrapping to a negative number.
std::optional<int64_t> jsonInteger(simdjson::dom::element v) {
    switch (v.type()) {
        case simdjson::dom::element_type::INT64:
            return int64_t(v);
        case simdjson::dom::element_type::UINT64: {
            uint64_t u = uint64_t(v);
            if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<int64_t>(u);
        }
        case simdjson::dom::element_type::DOUBLE:
            return wholeNumber(double(v));
        default:
            return std::nullopt;
    }
}

// Integers beyond 2^53 may be rounded to the nearest double.
std::optional<double> jsonNumber(simdjson::dom::element v) {
    switch (v.type()) {
        case simdjson::dom::element_type::INT64:
            return static_cast<double>(int64_t(v));
        case simdjson::dom::element_type::UINT64:
            return static_cast<double>(uint64_t(v));
        case simdjson::dom::element_type::DOUBLE:
            return double(v);
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> jsonString(simdjson::dom::element v) {
    if (v.type() != simdjson::dom::element_type::STRING) return std::nullopt;
    return std::string_view(v);
}

std::optional<bool> jsonBool(simdjson::dom::element v) {
    if (v.type() != simdjson::dom::element_type::BOOL) return std::nullopt;
    return bool(v);
}

std::optional<simdjson::dom::element> jsonMember(simdjson::dom::element object,
                                                 std::string_view key) {
    if (object.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
    simdjson::dom::element member;
    if (simdjson::dom::object(object).at_key(key).get(member) != simdjson::SUCCESS)
        return std::nullopt;
    return member;
}

std::optional<simdjson::dom::object> jsonObject(simdjson::dom::element v) {
    if (v.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
    return simdjson::dom::object(v);
}

// `at_key` scans the members in order, so a lookup takes time in proportion to the object's size,
// and the first of repeated keys is found.
std::optional<simdjson::dom::element> member(simdjson::dom::object object, std::string_view key) {
    simdjson::dom::element value;
    if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

std::optional<std::string_view> stringAt(simdjson::dom::object object, std::string_view key) {
    auto value = member(object, key);
    return value ? jsonString(*value) : std::nullopt;
}

std::optional<int64_t> integerAt(simdjson::dom::object object, std::string_view key) {
    auto value = member(object, key);
    return value ? jsonInteger(*value) : std::nullopt;
}

std::optional<double> numberAt(simdjson::dom::object object, std::string_view key) {
    auto value = member(object, key);
    return value ? jsonNumber(*value) : std::nullopt;
}

std::optional<simdjson::dom::object> objectAt(simdjson::dom::object object, std::string_view key) {
    auto value = member(object, key);
    return value ? jsonObject(*value) : std::nullopt;
}

}  // namespace korvane
