/*
 * Feeds the same mix of short, long and malformed lines to JsonLines with its own parser and with
 * a shared one for long lines, and checks that both report the same offsets and texts.
 */
#include "sessions/JsonLines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// Each object line's end offset and its "k" text, as one parser sees the bytes.
std::vector<std::pair<size_t, std::string>> walk(JsonLines& lines, const std::string& bytes,
                                                 Padding padding) {
    // The view passed on leaves the padding out, but the bytes are there for both modes, as
    // simdjson may read past the end when told padding is present.
    std::string buffer = bytes;
    buffer.append(simdjson::SIMDJSON_PADDING, '\0');
    std::vector<std::pair<size_t, std::string>> out;
    lines.forEachObject(
        std::string_view(buffer.data(), bytes.size()),
        [&](simdjson::dom::object object, size_t end) {
            std::string_view k;
            if (object["k"].get_string().get(k) != simdjson::SUCCESS) k = "?";
            out.emplace_back(end, std::string(k));
        },
        padding);
    return out;
}

TEST(JsonLines, LongLinesThroughTheSharedParserGiveWhatOneParserGives) {
    const std::string longText(JsonLines::kLongLine + 5000, 'a');
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it.
    std::string badUtf8 = std::string(JsonLines::kLongLine, 'b') + "\xC3(";
    const std::string bytes = R"({"k":"short"})"
                              "\n"
                              R"({"k":")" +
                              longText + R"("})" + "\n" + "not json\n" + R"({"k":")" + badUtf8 +
                              R"("})" + "\n" + R"([1,2])" + "\n" + R"({"k":"last"})";
    JsonLines alone;
    const auto expected = walk(alone, bytes, Padding::absent);
    // Of six lines, "not json" and the array are passed over. The invalid UTF-8 line still counts,
    // which puts "last" at index 3.
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[1].second, longText);
    EXPECT_EQ(expected[3].second, "last");

    JsonLines::Shared shared;
    for (Padding padding : {Padding::absent, Padding::present}) {
        JsonLines small;
        small.shareLongLines(&shared);
        EXPECT_EQ(walk(small, bytes, padding), expected);
    }
}

}  // namespace
}  // namespace korvane
