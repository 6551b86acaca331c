#pragma once
// Base64 in the standard alphabet with padding (RFC 4648 section 4), for the relay envelope's
// "input". Decoding is strict: the length is a multiple of four, only alphabet characters,
// "=" only as one or two final characters, no white space. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::base64 {

std::string encode(std::string_view bytes);
// No value when the text is not valid Base64 as described above.
std::optional<std::string> decode(std::string_view text);

}  // namespace korvane::base64
