#pragma once
// Text helpers over UTF-8 std::string. "Characters" are extended grapheme clusters (ICU).
// Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

bool isValidUtf8(std::string_view bytes);
// Every ill-formed sequence becomes U+FFFD; valid input comes back unchanged.
std::string repairUtf8(std::string_view bytes);

// Number of extended grapheme clusters, counting at most `limit` (then returns limit + 1).
size_t graphemeCount(std::string_view text, size_t limit = SIZE_MAX - 1);
// The first `count` grapheme clusters of the text (the whole text when shorter).
std::string firstGraphemes(std::string_view text, size_t count);

// The first 300 characters, split at White_Space characters, non-empty pieces joined by a
// single space. Applied to titles, details, models and tool names read from agents.
std::string preview(std::string_view text);

// A whole text in decimal (SQLite's text form of a number, an optional leading "+"): a
// finite double, or an int64 without fraction or exponent. No value for anything else.
std::optional<double> decimalNumber(std::string_view text);
std::optional<int64_t> decimalInteger(std::string_view text);

// Whether the text is a UUID in its 8-4-4-4-12 hexadecimal form (either case).
bool isUuid(std::string_view text);

// The text without the Unicode White_Space characters (line breaks included) at either end;
// an ill-formed UTF-8 sequence is content and ends the trim.
std::string_view trimmedWhiteSpace(std::string_view text);
// Whether the text is empty or only White_Space (an ill-formed sequence is not blank).
bool isBlank(std::string_view text);

// A-Z lowered to a-z, every other byte kept: for names that are ASCII by definition (tool
// names, model names). Independent of the C locale.
std::string asciiLowercased(std::string_view text);

}  // namespace korvane
