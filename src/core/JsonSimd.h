#pragma once
// The JSON value rules of Json.h over simdjson DOM elements (agents' logs, large documents).

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// simdjson refuses a whole document with NUMBER_ERROR for an integer outside the 64-bit range,
// though it is valid JSON. The full parser (nlohmann) reads such a number as a double; this
// gives the document as it wrote it back (compact, members in their order, of repeated keys
// the first), for simdjson to read again under the same rules. No value when the full parser
// refuses it too (malformed, nested deeper than kMaxJsonDepth).
std::optional<std::string> rewrittenByFullParser(std::string_view bytes);

std::optional<int64_t> jsonInteger(simdjson::dom::element value);
std::optional<double> jsonNumber(simdjson::dom::element value);
// A view into the parser's buffer: valid until the parser's next parse.
std::optional<std::string_view> jsonString(simdjson::dom::element value);
std::optional<bool> jsonBool(simdjson::dom::element value);

// The member of an object; no value when `object` is not an object or lacks the key.
std::optional<simdjson::dom::element> jsonMember(simdjson::dom::element object,
                                                 std::string_view key);
std::optional<simdjson::dom::object> jsonObject(simdjson::dom::element value);

// Members of an object under the same rules; no value when missing or of another kind.
std::optional<simdjson::dom::element> member(simdjson::dom::object object, std::string_view key);
std::optional<std::string_view> stringAt(simdjson::dom::object object, std::string_view key);
std::optional<int64_t> integerAt(simdjson::dom::object object, std::string_view key);
std::optional<double> numberAt(simdjson::dom::object object, std::string_view key);
std::optional<simdjson::dom::object> objectAt(simdjson::dom::object object, std::string_view key);

}  // namespace korvane
