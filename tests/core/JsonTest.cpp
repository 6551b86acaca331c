/*
 * Checks the rules for reading JSON values and documents, for the nlohmann tree and, in two tests,
 * for simdjson elements as well. The typed readers give a value only for the matching kind, so a
 * wrong kind looks the same as a missing key. The last test covers the path between the parsers:
 * text that simdjson refuses is rewritten by the full parser and then read by simdjson.
 */
#include "core/Json.h"

#include <gtest/gtest.h>

#include "core/JsonSimd.h"

namespace korvane {
namespace {

TEST(Json, IntegersAreWholeNumbersInRangeAndNeverBooleans) {
    // The value decides, not the spelling: 4.0 is the integer 4. 9223372036854775808 is one past
    // INT64_MAX, and 1e300 is whole but far out of range, so neither gives an integer.
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    } cases[] = {
        {"4", 4},
        {"4.0", 4},
        {"-3", -3},
        {"4.5", std::nullopt},
        {"true", std::nullopt},
        {"\"4\"", std::nullopt},
        {"null", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"1e300", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
    };
    // Reused for each case. An element refers to the parser's storage and is good only until the
    // next parse.
    simdjson::dom::parser parser;
    for (const auto& c : cases) {
        auto value = parseJson(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(jsonInteger(*value), c.expected) << "nlohmann " << c.text;
        simdjson::dom::element element;
        ASSERT_EQ(parser.parse(c.text, strlen(c.text)).get(element), simdjson::SUCCESS) << c.text;
        // Both overloads must agree with one expectation, so callers get the same answer whichever
        // parser they use.
        EXPECT_EQ(jsonInteger(element), c.expected) << "simdjson " << c.text;
    }
}

TEST(Json, NumbersStringsAndBooleansKeepTheirKinds) {
    auto doc = parseJson(R"({"n":1.5,"b":false,"s":"x","i":2})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(jsonNumber(*doc, "n"), 1.5);
    EXPECT_EQ(jsonNumber(*doc, "i"), 2.0);
    EXPECT_FALSE(jsonNumber(*doc, "b"));
    EXPECT_FALSE(jsonString(*doc, "n"));
    EXPECT_EQ(jsonString(*doc, "s"), "x");
    EXPECT_EQ(jsonBool(*doc, "b"), false);
    EXPECT_FALSE(jsonBool(*doc, "i"));
    EXPECT_FALSE(jsonNumber(*doc, "missing"));
    // Looking up a member in something that is not an object gives null rather than an exception.
    EXPECT_EQ(jsonMember(Json::array(), "n"), nullptr);
}

TEST(Json, MalformedDeepOrEmptyDocumentsGiveNoValue) {
    // 512 levels is the deepest nesting accepted; one more is refused.
    EXPECT_TRUE(parseJson(std::string(512, '[') + std::string(512, ']')));
    EXPECT_FALSE(parseJson(std::string(513, '[') + std::string(513, ']')));
    // Brackets inside strings do not count.
    EXPECT_TRUE(parseJson("\"" + std::string(1000, '[') + "\""));
    for (const char* text : {"", "{", "{\"a\":1,}", "[1 2]", "{} {}"})
        EXPECT_FALSE(parseJson(text)) << text;
}

TEST(Json, InvalidUtf8IsRepairedNotRejected) {
    // The literal is split after \xff because a following "b" would be read as another hex digit.
    // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8.
    auto doc = parseJson(
        "{\"s\":\"a\xff"
        "b\"}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(jsonString(*doc, "s"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(writeJson(Json{{"k", 1}}), R"({"k":1})");
}

TEST(Json, TheFullParserRewritesWhatSimdjsonRefusesForItsNumbers) {
    struct Case {
        const char* text;
        std::optional<std::string> rewritten;
    };
    // Integers beyond 64 bits become doubles, while 18446744073709551615 still fits an unsigned
    // one and stays exact. A repeated key keeps its first value at each depth, so the inner
    // {"k":3,"k":4} becomes {"k":3}. A number too large even for a double, such as 1e999, gives
    // nothing.
    const Case cases[] = {
        {R"({"z":1,"a":123456789012345678901234567890})", R"({"z":1,"a":1.2345678901234568e+29})"},
        {R"([-99999999999999999999, 18446744073709551615])", "[-1e+20,18446744073709551615]"},
        {R"({"k":1,"k":2,"o":{"k":[{"k":3,"k":4}],"k":5}})", R"({"k":1,"o":{"k":[{"k":3}]}})"},
        {"{\"s\":\"a\xff\"}", "{\"s\":\"a\xEF\xBF\xBD\"}"},
        {"{\"a\":1e999}", std::nullopt},
        {"{\"a\":01}", std::nullopt},
        {"{\"a\":", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrittenByFullParser(c.text), c.rewritten) << c.text;
    EXPECT_FALSE(rewrittenByFullParser(std::string(513, '[') + "1" + std::string(513, ']')));

    // What simdjson refused, it reads once rewritten, under the same value rules.
    const std::string big = R"({"n":123456789012345678901234567890})";
    simdjson::dom::parser parser;
    simdjson::dom::element element;
    // Makes sure simdjson really refuses the original, or the rewrite below would prove nothing.
    ASSERT_EQ(parser.parse(big).get(element), simdjson::NUMBER_ERROR);
    ASSERT_EQ(parser.parse(*rewrittenByFullParser(big)).get(element), simdjson::SUCCESS);
    auto number = jsonMember(element, "n");
    ASSERT_TRUE(number);
    // The number is whole but outside the 64-bit range, so only the floating-point reader returns
    // it.
    EXPECT_EQ(jsonInteger(*number), std::nullopt);
    EXPECT_EQ(jsonNumber(*number), 1.2345678901234568e+29);
}

}  // namespace
}  // namespace korvane
