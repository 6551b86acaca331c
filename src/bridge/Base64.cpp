/*
 * Converts bytes to Base64 text and back, handling three bytes and four symbols at a time as one
 * 24-bit number. Both directions rest on the same alphabet: encode indexes it, and decode uses a
 * reverse table derived from it at compile time.
 */
#include "bridge/Base64.h"

#include <array>
#include <cstdint>

namespace korvane::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> makeTable() {
    std::array<int8_t, 256> table{};
    // "=" stays invalid as well, so decode refuses it anywhere except in the final positions it
    // has counted as padding.
    for (auto& v : table)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr std::array<int8_t, 256> kTable = makeTable();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t at) {
        // Without the unsigned step a negative char would sign-extend and overwrite the
        // neighbouring bytes of the group.
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte fills two symbols: "M" is 0x4D, giving the values 19 and 16, hence "TQ==".
    if (rest == 1) {
        uint32_t n = byte(i) << 16;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Counts two at most, so in "A===" the second character is looked up as a symbol and refused.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        size_t symbols = last ? 4 - padding : 4;
        uint32_t n = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Padding shifts in zero bits, which keeps the real bytes at the same positions as in
            // a full group.
            if (k >= symbols) {
                n <<= 6;
                continue;
            }
            int8_t v = kTable[static_cast<unsigned char>(text[i + k])];
            if (v == kInvalid) return std::nullopt;
            n = n << 6 | static_cast<uint32_t>(v);
        }
        out += static_cast<char>(n >> 16 & 0xFF);
        // Two symbols carry one byte, three carry two and four carry three.
        if (symbols > 2) out += static_cast<char>(n >> 8 & 0xFF);
        if (symbols > 3) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace korvane::base64
