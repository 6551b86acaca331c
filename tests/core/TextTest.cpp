/*
 * Checks the text helpers on plain, multi-byte and damaged UTF-8: previews, grapheme counting,
 * repair, number and UUID forms, trimming and lowercasing. Most tests are tables of an input and
 * its exact result, with bytes written as escapes so that the encoding under test is visible.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Text, PreviewCollapsesWhiteSpaceWithinTheFirst300Characters) {
    // The cut comes before the collapsing: in 299 letters, a space and "b", the space is the 300th
    // character, so "b" is lost and the space, now at the end, is trimmed away.
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"  hello \t\n world  ", "hello world"},
        {"a\r\nb", "a b"},
        {"no\u00A0break", "no break"},
        {"", ""},
        {" \n\t ", ""},
        {std::string(299, 'a') + " b", std::string(299, 'a')},
        {std::string(300, 'a') + "bbb", std::string(300, 'a')},
        // A combining sequence is one character and stays whole.
        {std::string("e\xCC\x81") + "x", "e\xCC\x81x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preview(c.input), c.expected) << c.input;
}

TEST(Text, PreviewCountsGraphemeClustersNotBytes) {
    // Two code points of four bytes each, so 8 bytes that count as one character.
    std::string flag = "\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA";  // one regional-indicator pair
    std::string text;
    for (int i = 0; i < 301; ++i)
        text += flag;
    std::string out = preview(text);
    EXPECT_EQ(graphemeCount(out), 300u);
    // 300 flags of 8 bytes make 2400 bytes. Counting code points instead would keep only 150
    // flags.
    EXPECT_EQ(out.size(), 300 * flag.size());
}

TEST(Text, Utf8RepairReplacesIllFormedSequences) {
    EXPECT_TRUE(isValidUtf8("plain \xD0\xBF\xD1\x80"));
    // An overlong form: two bytes for a character that fits in one, which UTF-8 forbids.
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
    EXPECT_EQ(repairUtf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A sequence cut short gets one replacement character, not one for each byte.
    EXPECT_EQ(repairUtf8("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(preview("x\xFFy"), "x\xEF\xBF\xBDy");
}

TEST(Text, GraphemeHelpers) {
    EXPECT_EQ(graphemeCount("abc"), 3u);
    // With a limit of 160 the count stops at 161, enough to tell that the text is longer without
    // walking through the rest.
    EXPECT_EQ(graphemeCount(std::string(200, 'a'), 160), 161u);
    EXPECT_EQ(firstGraphemes("e\xCC\x81xyz", 2), "e\xCC\x81x");
    EXPECT_EQ(firstGraphemes("ab", 5), "ab");
    EXPECT_EQ(firstGraphemes("ab", 0), "");
}

TEST(Text, DecimalTextsMustBeWholeAndFinite) {
    EXPECT_EQ(decimalInteger("42"), 42);
    EXPECT_EQ(decimalInteger("+42"), 42);
    EXPECT_EQ(decimalInteger("-7"), -7);
    // One sign at most, no white space, no fraction or exponent; the last text is one past
    // INT64_MAX.
    for (const char* text : {"", "+", "+-1", "4.0", "1e3", " 4", "4 ", "9223372036854775808"})
        EXPECT_FALSE(decimalInteger(text)) << text;
    EXPECT_EQ(decimalNumber("2.5"), 2.5);
    EXPECT_EQ(decimalNumber("1e3"), 1000.0);
    for (const char* text : {"", "nan", "inf", "1e999", "2.5x", "0x10"})
        EXPECT_FALSE(decimalNumber(text)) << text;
}

TEST(Text, UuidFormIsStrict) {
    EXPECT_TRUE(isUuid("123e4567-e89b-12d3-a456-426614174000"));
    EXPECT_TRUE(isUuid("123E4567-E89B-12D3-A456-426614174000"));
    // In turn: no hyphens, one digit short, one too many, a letter that is not hexadecimal, and
    // braces.
    for (const char* text :
         {"123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400",
          "123e4567-e89b-12d3-a456-4266141740000", "g23e4567-e89b-12d3-a456-426614174000",
          "{123e4567-e89b-12d3-a456-426614174000}", ""})
        EXPECT_FALSE(isUuid(text)) << text;
}

TEST(Text, TrimTakesUnicodeWhiteSpaceOffBothEndsAndStopsAtDamage) {
    struct Case {
        std::string text, trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\xC2\xA0key\xE3\x80\x80", "key"},    // no-break and ideographic space
        {"\xE2\x80\xA8 a b \xC2\x85", "a b"},  // line and next-line separators
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},                         // zero-width space is not White_Space
        {" \xFF ", "\xFF"},            // an ill-formed byte is content
        {"a \x80", "a \x80"},          // so is a stray continuation byte
        {"a \xE2\x80", "a \xE2\x80"},  // and a truncated sequence
        {"\xE2\x80\xA8\xE2\x80\xA8x\xE2\x80\xA9\xE2\x80\xA9", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmedWhiteSpace(c.text), c.trimmed) << c.text;
        // A text is blank exactly when trimming leaves nothing, so the two helpers must share one
        // idea of white space.
        EXPECT_EQ(isBlank(c.text), c.trimmed.empty()) << c.text;
    }
}

TEST(Text, AsciiLowercasingTouchesOnlyAToZ) {
    EXPECT_EQ(asciiLowercased("Bash EXEC_Command"), "bash exec_command");
    // Bytes of other characters stay as they are, whatever the C locale would fold.
    EXPECT_EQ(asciiLowercased("\xC3\x84Z\xC4\xB0@[`{"), "\xC3\x84z\xC4\xB0@[`{");
}

}  // namespace
}  // namespace korvane
