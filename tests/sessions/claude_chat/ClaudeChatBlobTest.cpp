/*
 * Checks ClaudeChatBlob::decode, which expands a Snappy block behind a three-byte marker and hands
 * back input without the marker unchanged. An optional limit asks for only the first bytes of the
 * output. Failures come in two kinds: busy when the input ends before the wanted output is
 * complete, and unsupported when the bytes break a rule or a size limit. Handwritten blocks cover
 * single elements, while generated and stored blobs cover whole values, cuts and damage.
 */
#include "sessions/claude_chat/ClaudeChatBlob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/ChatBlobBuilder.h"

namespace korvane {
namespace {

using testing::SnappyWriter;

constexpr std::string_view kMarker = "\xFF\x11\x02";

std::string blob(std::string_view elements) {
    return std::string(kMarker) + std::string(elements);
}

// Read in binary mode so that no byte is translated. A file that cannot be opened is reported but
// does not stop the test, because gtest's fatal assertions need a function returning void; the
// caller then gets an empty string.
std::string fixture(const char* name) {
    const auto path = std::filesystem::path(KORVANE_FIXTURE_DIR) / "claude-chat" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DecodeCase {
    const char* name;
    std::string input;
    // Without a value the whole block is decoded, and then it must also end exactly where the
    // output is complete.
    std::optional<uint64_t> prefix;
    std::optional<std::string> output;  // no value: fails with `failure`
    MonitorFailure failure = MonitorFailure::unsupported;
};

TEST(ClaudeChatBlob, DecodesElementsAndReportsEveryFault) {
    using enum MonitorFailure;
    // Declares 9 bytes. Tag 0x08 is a literal of (8 >> 2) + 1 = 3 bytes, and tag 0x09 copies 2 + 4
    // = 6 bytes from offset 3. The copy reads bytes it has just written, so it must run byte by
    // byte from the front. The literal is split because "\x08abc" would be taken as one long hex
    // escape.
    const std::string abc =
        blob(std::string("\x09\x08"
                         "abc\x09\x03",
                         7));
    // A limit forgives only what lies beyond it: trailing bytes and an unread copy are ignored,
    // but an element that overruns the declared length fails even when the limit is smaller.
    // Declared length 0x80 0x80 0x80 0x04 is 4 << 21 = 8 MiB; its row expects busy because the
    // length is accepted and the elements are then absent. Five length bytes that each announce
    // another are unsupported, not busy, since more input could not make them valid.
    const std::vector<DecodeCase> cases = {
        {"literal", blob("\x05\x10hello"), {}, "hello"},
        {"overlapping copy repeats the run", abc, {}, "abcabcabc"},
        {"limit inside a copy", abc, 4, "abca"},
        {"limit at a literal's end leaves the copy unread",
         blob("\x09\x08"
              "abc"),
         3, "abc"},
        {"same input without a limit ends early",
         blob("\x09\x08"
              "abc"),
         {},
         {},
         busy},
        {"limit above the declared length", blob("\x05\x10hello"), 256, "hello"},
        {"copy offset equal to the output copies from the start",
         blob("\x06\x04"
              "ab\x01\x02"),
         {},
         "ababab"},
        {"two-byte offset copy", SnappyWriter(6).literal("xyz").copy2(3, 3).bytes(), {}, "xyzxyz"},
        {"four-byte offset copy", SnappyWriter(6).literal("xyz").copy4(3, 3).bytes(), {}, "xyzxyz"},
        {"literal with a four-byte length", SnappyWriter(3).literal("xyz", 4).bytes(), {}, "xyz"},
        {"literal with a one-byte length", SnappyWriter(3).literal("xyz", 1).bytes(), {}, "xyz"},
        {"trailing byte with a limit", blob("\x05\x10hello!"), 5, "hello"},

        {"marker alone", blob(""), {}, {}, busy},
        {"length field cut", blob("\x80"), {}, {}, busy},
        {"length field of six bytes", blob("\x80\x80\x80\x80\x80"), {}, {}, unsupported},
        {"declared length 0", blob(std::string(1, '\0')), {}, {}, unsupported},
        {"declared length 8 MiB + 1", blob("\x81\x80\x80\x04"), {}, {}, unsupported},
        {"declared length over 32 bits", blob("\xFF\xFF\xFF\xFF\x7F"), {}, {}, unsupported},
        {"declared length 8 MiB is accepted", blob("\x80\x80\x80\x04"), {}, {}, busy},
        {"no tag where an element must follow", blob("\x05"), {}, {}, busy},
        {"literal bytes missing", blob("\x05\x10hel"), {}, {}, busy},
        {"literal bytes missing under a limit", blob("\x05\x10hel"), 4, {}, busy},
        {"long literal length missing", blob("\x05\xF0\x04"), {}, {}, busy},
        {"copy offset missing",
         blob("\x06\x04"
              "ab\x01"),
         {},
         {},
         busy},
        {"four-byte offset missing",
         SnappyWriter(6).literal("xyz").raw("\x0B\x03\x00").bytes(),
         {},
         {},
         busy},
        {"trailing byte without a limit", blob("\x05\x10hello!"), {}, {}, unsupported},
        {"literal past the declared length", blob("\x03\x10hello"), {}, {}, unsupported},
        {"literal past the declared length under a limit",
         blob("\x03\x10hello"),
         2,
         {},
         unsupported},
        {"four-byte literal length overflows 32 bits",
         SnappyWriter(3).literal("xyz", 4, uint64_t{1} << 32).bytes(),
         {},
         {},
         unsupported},
        {"copy offset 0",
         blob(std::string("\x06\x04"
                          "ab\x01\x00",
                          6)),
         {},
         {},
         unsupported},
        {"copy offset past the output",
         blob("\x06\x04"
              "ab\x01\x03"),
         {},
         {},
         unsupported},
        {"four-byte offset far past the output",
         SnappyWriter(6).literal("xyz").copy4(3, 0xFFFFFFFF).bytes(),
         {},
         {},
         unsupported},
        {"copy past the declared length",
         blob("\x05\x04"
              "ab\x01\x02"),
         {},
         {},
         unsupported},
        {"copy past the declared length under a limit",
         blob("\x05\x04"
              "ab\x01\x02"),
         3,
         {},
         unsupported},
    };
    for (const DecodeCase& c : cases) {
        auto result = ClaudeChatBlob::decode(c.input, c.prefix);
        // The presence of an expected output selects the branch, so a row that should fail leaves
        // it empty and may rely on the default failure.
        if (c.output) {
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, *c.output) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.failure) << c.name;
        }
    }
}

// The second byte differs from the marker, so the first byte alone must not make this a block. The
// limit does not shorten such input: all 1024 bytes come back.
TEST(ClaudeChatBlob, UnmarkedInputPassesWholeAndTheSizeLimitComesFirst) {
    std::string plain(1024, 'v');
    plain[0] = '\xFF';
    plain[1] = '\x0F';
    auto same = ClaudeChatBlob::decode(plain, ClaudeChatBlob::kRecognitionPrefix);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, plain);

    // Exactly the maximum is accepted, and one byte more is refused even for input that needs no
    // decoding.
    std::string largest(ClaudeChatBlob::kMaxBytes, 'v');
    EXPECT_TRUE(ClaudeChatBlob::decode(largest));
    largest.push_back('v');
    auto tooLarge = ClaudeChatBlob::decode(largest);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), MonitorFailure::unsupported);
    // Overwrites three bytes in place, so the size stays one above the maximum; asking for just 16
    // bytes of output does not get around that.
    largest.replace(0, 3, kMarker);
    EXPECT_FALSE(ClaudeChatBlob::decode(largest, 16));
}

TEST(ClaudeChatBlob, RoundTripsCompressedValuesWithAPrefixOfTheSameBytes) {
    // Python's snappy wrote the fixture; our test compressor writes four-byte offsets too.
    std::string value;
    // The repeating words and the number modulo 997 give the compressor runs to copy. More than
    // 300000 bytes leaves room for distances above 65535, the farthest a two-byte offset can
    // reach.
    for (int i = 0; value.size() < 300000; ++i)
        value += "conversation " + std::to_string(i % 997) + " " + std::to_string(i) + ";";
    const std::string compressed = testing::compressBlob(value);
    // A smaller result shows that copies were written; literals alone would make the block longer
    // than the value.
    ASSERT_LT(compressed.size(), value.size());

    const std::string index = fixture("index.blob");
    auto fromFixture = ClaudeChatBlob::decode(index);
    ASSERT_TRUE(fromFixture);
    EXPECT_EQ(fromFixture->substr(0, 2), "\xFF\x0F");

    for (const auto& [input, expected] :
         {std::pair{compressed, value}, std::pair{index, *fromFixture}}) {
        auto whole = ClaudeChatBlob::decode(input);
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, expected);
        // Only the first 1024 input bytes are passed, and the decoder must stop at 256 output
        // bytes without asking for the rest. The substring is gone after this statement, so the
        // result needs its own storage.
        auto head = ClaudeChatBlob::decode(input.substr(0, 1024), 256);
        ASSERT_TRUE(head);
        EXPECT_EQ(*head, expected.substr(0, 256));
    }
}

TEST(ClaudeChatBlob, TruncatedOrDamagedBlocksFailWithoutPartialOutput) {
    const std::string index = fixture("index.blob");
    // Each cut that still has the whole marker must be busy and not unsupported, wherever it
    // falls: in the length, a tag, a literal or an offset.
    for (size_t length = 0; length < index.size(); ++length) {
        auto cut = ClaudeChatBlob::decode(std::string_view(index).substr(0, length));
        if (length < 3) continue;  // no marker: passes through
        ASSERT_FALSE(cut) << length;
        EXPECT_EQ(cut.error(), MonitorFailure::busy) << length;
    }
    auto whole = ClaudeChatBlob::decode(index);
    ASSERT_TRUE(whole);
    // Starts behind the marker, since damage there would turn the input into an unmarked one that
    // passes through.
    for (size_t at = 3; at < index.size(); ++at) {
        // Flips the lowest bit, the highest bit or all eight, so a length byte can change both its
        // value and whether another byte follows.
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = index;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            auto result = ClaudeChatBlob::decode(damaged);
            // A damaged literal byte still decodes; everything else is a failure.
            if (result) {
                // Success is allowed only with the full output size; a changed declared length
                // must never yield a shorter or longer value.
                EXPECT_EQ(result->size(), whole->size()) << at;
            }
        }
    }
}

}  // namespace
}  // namespace korvane
