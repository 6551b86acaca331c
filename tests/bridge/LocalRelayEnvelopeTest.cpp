/*
 * Tests the two layers a relay message passes through: Base64, which turns raw input bytes into
 * text, and the envelope codec, which puts that text in a JSON object beside the provider, the
 * interactive flag and an optional receipt. Each layer is checked by known results, by round trips
 * and by tables of malformed text that must come back as an empty optional. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/Base64.h"
#include "bridge/RelayEnvelope.h"
#include "core/Json.h"

namespace korvane {
namespace {

// The counter is an int because an 8-bit one would wrap before 256 and the loop would not end.
std::string allBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(Base64, EncodesTheStandardVectorsAndRoundTripsEveryByte) {
    struct Case {
        std::string bytes, text;
    };
    // The last case passes its length because the constructor would otherwise stop at the NUL. Its
    // bytes ff fe 00 split into the 6-bit values 63, 63, 56 and 0, hence "//4A".
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64::encode(c.bytes), c.text);
        EXPECT_EQ(base64::decode(c.text), c.bytes);
    }
    // Takes the last 6 to 11 byte values, so each remainder modulo 3, and with it each padding
    // form, occurs twice.
    for (size_t length = 0; length < 6; ++length) {
        std::string bytes = allBytes().substr(250 - length);
        EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes);
    }
    EXPECT_EQ(base64::decode(base64::encode(allBytes())), allBytes());
}

TEST(Base64, RefusesAnythingButPaddedStandardText) {
    // Covers missing, short, excess and misplaced padding, two texts run together, whitespace and
    // the URL-safe alphabet. "Zm9v" alone would decode, so the cases built on it fail just for the
    // added character.
    const char* cases[] = {"Zg",    "Zg=",      "Z===", "====", "Zg==Zg==", "Zm9v\n", " Zm9v",
                           "Zm9v ", "Zm9v!AAA", "=Zm9", "Zm=v", "Zm9-",     "Zm9_",   "Zm9v\r\n"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64::decode(text));
    }
}

TEST(RelayEnvelope, EncodesCompactlyWithoutANewlineAndOnlyAPresentReceipt) {
    // Both strings hold newlines because a newline can end a request on the wire: JSON has to
    // escape the one in the provider, and Base64 hides those in the input.
    RelayEnvelope envelope{"co\ndex", true, "line one\nline two\n", std::nullopt};
    std::string text = encodeEnvelope(envelope).value();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("receipt"), std::string::npos);
    EXPECT_EQ(decodeEnvelope(text), envelope);

    envelope.receipt = true;
    text = encodeEnvelope(envelope).value();
    Json document = Json::parse(text);
    EXPECT_EQ(document["receipt"], true);
    EXPECT_EQ(document["input"], base64::encode(envelope.input));
    EXPECT_EQ(document["provider"], "co\ndex");
    EXPECT_EQ(decodeEnvelope(text), envelope);
}

TEST(RelayEnvelope, DecodesOnlyTheRequiredShape) {
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    // "e30=" is Base64 for "{}". A null receipt and unknown keys are accepted, while a value of
    // the wrong type is refused rather than converted, such as 1 or "true" for interactive.
    const Case cases[] = {
        {"minimal", R"({"provider":"codex","interactive":false,"input":"e30="})", true},
        {"receipt true", R"({"provider":"x","interactive":true,"input":"","receipt":true})", true},
        {"receipt null", R"({"provider":"x","interactive":true,"input":"","receipt":null})", true},
        {"unknown keys", R"({"provider":"x","interactive":true,"input":"","v":[1,{}]})", true},
        {"newline after", "{\"provider\":\"x\",\"interactive\":true,\"input\":\"\"}\n", true},
        {"no provider", R"({"interactive":false,"input":"e30="})", false},
        {"numeric provider", R"({"provider":1,"interactive":false,"input":"e30="})", false},
        {"no interactive", R"({"provider":"x","input":"e30="})", false},
        {"interactive as text", R"({"provider":"x","interactive":"true","input":"e30="})", false},
        {"interactive as number", R"({"provider":"x","interactive":1,"input":"e30="})", false},
        {"no input", R"({"provider":"x","interactive":false})", false},
        {"input not Base64", R"({"provider":"x","interactive":false,"input":"e30"})", false},
        {"input as bytes", R"({"provider":"x","interactive":false,"input":[123,125]})", false},
        {"receipt as text", R"({"provider":"x","interactive":true,"input":"","receipt":"yes"})",
         false},
        {"array", R"([{"provider":"x","interactive":false,"input":""}])", false},
        {"not JSON", "provider=x", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeEnvelope(c.text).has_value(), c.decodes);
    }
    // A receipt of false has to stay distinct from an absent one, which the table above can't show
    // because it checks only whether decoding succeeds.
    RelayEnvelope decoded =
        decodeEnvelope(R"({"provider":"codex","interactive":true,"input":"e30=","receipt":false})")
            .value();
    EXPECT_EQ(decoded, (RelayEnvelope{"codex", true, "{}", false}));
}

}  // namespace
}  // namespace korvane
