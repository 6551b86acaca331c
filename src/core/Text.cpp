/*
 * Handles UTF-8 text by code point and by grapheme cluster with ICU, and parses plain numbers and
 * UUIDs. Two walkers carry the Unicode work: one reports code points and ill-formed sequences for
 * checking and repair, the other reports cluster boundaries for counting, cutting and previews.
 * Both hand byte offsets to a callback, so callers slice the original text without converting it.
 * Trimming decodes single code points itself.
 */
#include "core/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace korvane {
namespace {

// Walks the code points of valid-or-not UTF-8; `c` is negative for an ill-formed sequence.
template <class F>
void forEachCodePoint(std::string_view bytes, F&& f) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves `i` past one code point or one ill-formed sequence, at least one byte, so the loop
        // ends.
        U8_NEXT(s, i, length, c);
        f(c, start, i);
    }
}

struct BreakIteratorDeleter {
    void operator()(icu::BreakIterator* b) const { delete b; }
};

// Calls f(begin, end) for each grapheme cluster as byte offsets, until f returns false.
template <class F>
void forEachGrapheme(std::string_view text, F&& f) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    // Creating a break iterator is costly, so each thread keeps one. `f` must therefore not start
    // another grapheme walk, which would reset the iterator in use.
    thread_local std::unique_ptr<icu::BreakIterator, BreakIteratorDeleter> iterator;
    if (!iterator) {
        iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            iterator.reset();
            utext_close(ut);
            return;
        }
    }
    iterator->setText(ut, status);
    if (U_SUCCESS(status)) {
        int32_t begin = iterator->first();
        for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE;
             begin = end, end = iterator->next()) {
            if (!f(static_cast<size_t>(begin), static_cast<size_t>(end))) break;
        }
    }
    // Detach before closing so the cached iterator never points at a dead UText.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    iterator->setText(empty, status);
    utext_close(ut);
    utext_close(empty);
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    bool valid = true;
    forEachCodePoint(bytes, [&](UChar32 c, int32_t, int32_t) {
        if (c < 0) valid = false;
    });
    return valid;
}

// Each ill-formed sequence becomes one U+FFFD of three bytes, so the result can be longer than the
// input: "a", 0xFF, "b" grows from 3 to 5 bytes.
std::string repairUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    forEachCodePoint(bytes, [&](UChar32 c, int32_t start, int32_t end) {
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, static_cast<size_t>(end - start));
    });
    return out;
}

// Stops one past the limit: ten characters with limit 3 give 4, which tells the caller only that
// there are more than 3.
size_t graphemeCount(std::string_view text, size_t limit) {
    size_t count = 0;
    forEachGrapheme(text, [&](size_t, size_t) { return ++count <= limit; });
    return count;
}

// `cut` follows the end of the last accepted cluster, so a letter and its combining accent are
// never separated. A text with fewer clusters comes back whole.
std::string firstGraphemes(std::string_view text, size_t count) {
    size_t cut = 0, seen = 0;
    forEachGrapheme(text, [&](size_t, size_t end) {
        if (seen == count) return false;
        ++seen;
        cut = end;
        return true;
    });
    return std::string(text.substr(0, count == 0 ? 0 : cut));
}

std::string preview(std::string_view text) {
    // Walks only the first 300 characters, so a long text costs no more than a short one;
    // ill-formed bytes are repaired piece by piece as they are kept.
    std::string out;
    // White space counts towards the 300 too, though runs of it shrink to one space.
    size_t seen = 0;
    bool pendingSpace = false;
    forEachGrapheme(text, [&](size_t begin, size_t end) {
        if (seen++ == 300) return false;
        int32_t i = static_cast<int32_t>(begin);
        UChar32 first;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(end), first);
        if (first >= 0 && u_hasBinaryProperty(first, UCHAR_WHITE_SPACE)) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing white space vanish: "  a \n b " becomes "a b".
            pendingSpace = !out.empty();
            return true;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += repairUtf8(text.substr(begin, end - begin));
        return true;
    });
    return out;
}

std::optional<double> decimalNumber(std::string_view text) {
    // `from_chars` takes no leading plus, so one is removed. The test for a minus keeps "+-5" from
    // being read as -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" and an empty text fail; the finite test refuses
    // "inf" and "nan", which `from_chars` accepts.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> decimalInteger(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "4.0" fails because parsing stops at the dot, and 9223372036854775808 fails as out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Checks only the 8-4-4-4-12 layout with hex digits of either case; version and variant bits are
// not looked at.
bool isUuid(std::string_view t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        char c = t[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmedWhiteSpace(std::string_view text) {
    // One code point at a time, on views of at most four bytes, so any length works.
    auto isSpace = [](std::string_view piece, size_t& length) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(bytes, at, static_cast<int32_t>(piece.size()), c);
        length = static_cast<size_t>(at);
        return c >= 0 && u_isUWhiteSpace(c);
    };
    size_t length = 0;
    while (!text.empty() && isSpace(text.substr(0, 4), length))
        text.remove_prefix(length);
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx), at most three, to the start of the last
        // code point; for U+3000 (E3 80 80) that is two steps.
        size_t lead = text.size() - 1;
        while (lead > 0 && text.size() - lead < 4 &&
               (static_cast<uint8_t>(text[lead]) & 0xC0) == 0x80)
            --lead;
        std::string_view last = text.substr(lead);
        // The decoded length must cover all of `last`. For a space followed by a stray 0x80 it is
        // 1 of 2 bytes, and trimming stops there.
        if (!isSpace(last, length) || length != last.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

bool isBlank(std::string_view text) {
    return trimmedWhiteSpace(text).empty();
}

// Changes only A to Z, whatever the locale; bytes of multi-byte characters lie outside that range
// and stay as they are.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace korvane
