/*
 * Checks how ChatValue turns serialized bytes, mostly written with V8Writer, into values, and
 * where it gives up. A result has two levels: the outer one is false when reading failed, the
 * inner one is empty when a value was read correctly but leaves nothing to keep. Most tests build
 * bytes, read them as one value at depth 0 and compare the outcome, by table rows or member by
 * member. The last test takes nesting and value count to either side of the reader's limits.
 */
#include "sessions/claude_chat/ChatValue.h"

#include <gtest/gtest.h>

#include "support/ChatBlobBuilder.h"

namespace korvane {
namespace {

using testing::V8Writer;
using Kind = ChatValue::Value::Kind;

// Each call starts a fresh reader, so position and budget do not carry over between cases. The
// reader is gone by the time the caller looks at the result, which therefore has to own what it
// holds.
ChatValue::Result readOne(const std::string& bytes, bool keep = true) {
    ChatValue reader{bytes};
    return reader.value(0, keep);
}

// A kept value that must be a text, for table rows; "<none>" when there is no value.
std::string textOf(const ChatValue::Result& r) {
    // The order matters: the inner value may be looked at only once the outer result is known to
    // hold one.
    if (!r) return "<failed>";
    if (!*r) return "<none>";
    return (*r)->isText() ? (*r)->text : "<not text>";
}

// Being stepped over is not a failure. The odd two-byte length still names three bytes, so the
// reader passes tag, length and those three, ends at position 5 and reports no value. A row fails
// when the bytes run out or the tag or padding is not accepted.
TEST(ChatValue, ReadsScalarsAndStepsOverTheRest) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;  // "<none>", "<failed>" or the text
    };
    // One byte above the longest text that is kept; together with the 4096-byte row it pins the
    // limit from both sides.
    const std::string longText(4097, 'x');
    // The length over 32 bits is 2^34, which still fits the five bytes a number may take, so that
    // row gets as far as a readable length before it fails.
    const std::vector<Case> cases = {
        {"one-byte string is Latin-1", V8Writer().oneByte("Caf\xE9").bytes(), "Café"},
        {"UTF-8 string", V8Writer().utf8("План").bytes(), "План"},
        {"two-byte string after one padding byte", V8Writer().byte(0).twoByte(u"Чат 😀").bytes(),
         "Чат 😀"},
        {"4096 bytes are kept", V8Writer().oneByte(std::string(4096, 'y')).bytes(),
         std::string(4096, 'y')},
        {"longer texts are stepped over", V8Writer().oneByte(longText).bytes(), "<none>"},
        {"invalid UTF-8", V8Writer().utf8("\xC3(").bytes(), "<none>"},
        {"odd two-byte length", V8Writer().byte(0x63).varint(3).raw("abc").bytes(), "<none>"},
        {"unpaired surrogate", V8Writer().twoByte(std::u16string(1, u'\xD800')).bytes(), "<none>"},
        {"double", V8Writer().number(1.5).bytes(), "<none>"},
        {"date", V8Writer().byte(0x44).raw(std::string(8, '\0')).bytes(), "<none>"},
        {"integer", V8Writer().integer(-70000).bytes(), "<none>"},
        {"unsigned and reference", V8Writer().byte(0x55).varint(300).bytes(), "<none>"},
        {"null, undefined, hole", V8Writer().null().bytes(), "<none>"},
        {"string longer than the bytes", V8Writer().byte(0x22).varint(5).raw("abc").bytes(),
         "<failed>"},
        {"length over 32 bits", V8Writer().byte(0x22).varint(uint64_t{1} << 34).raw("a").bytes(),
         "<failed>"},
        {"double cut short", V8Writer().byte(0x4E).raw("1234567").bytes(), "<failed>"},
        {"unknown tag", V8Writer().byte(0x42).bytes(), "<failed>"},
        {"two padding bytes", V8Writer().byte(0).byte(0).oneByte("a").bytes(), "<failed>"},
        {"padding at the end", V8Writer().byte(0).bytes(), "<failed>"},
        {"nothing", "", "<failed>"},
    };
    for (const Case& c : cases) {
        ChatValue reader{c.bytes};
        auto result = reader.value(0, true);
        EXPECT_EQ(textOf(result), c.text) << c.name;
        // The position is checked for values without a text too: a skipped value must be consumed
        // to its last byte, or whatever follows it would be read from the wrong place.
        if (result) {
            EXPECT_EQ(reader.position, c.bytes.size()) << c.name;
        }
    }
    // Truth values come back even when not kept.
    for (bool keep : {true, false}) {
        auto t = readOne(V8Writer().truth(false).bytes(), keep);
        ASSERT_TRUE(t && *t && (*t)->isTruth());
        EXPECT_FALSE((*t)->truth);
    }
    EXPECT_EQ(textOf(readOne(V8Writer().oneByte("kept").bytes(), false)), "<none>");
}

// Each byte carries seven bits and its high bit announces another byte. Four times 0xFF and then
// 0x7F give 5 * 7 = 35 one bits, the largest number accepted.
TEST(ChatValue, NumbersTakeAtMostFiveBytes) {
    ChatValue five{"\xFF\xFF\xFF\xFF\x7F"};
    auto big = five.number();
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, (uint64_t{1} << 35) - 1);  // held in 64 bits
    // The fifth byte still announces another, so this is refused even though the sixth byte is
    // present.
    ChatValue six{"\x80\x80\x80\x80\x80\x01"};
    EXPECT_FALSE(six.number());
    ChatValue cut{"\x80"};
    EXPECT_FALSE(cut.number());
}

// Keys decide what stays, but every pair must still be read to reach the next one. An integer key
// is legal and its pair is dropped.
TEST(ChatValue, ObjectsKeepOnlyTheKnownFields) {
    V8Writer w;
    w.beginObject();
    w.oneByte("uuid").oneByte("first");
    w.oneByte("summary").oneByte("dropped");
    w.integer(7).oneByte("numeric key");
    w.oneByte("uuid").oneByte("second");  // a later duplicate replaces
    w.oneByte("model").oneByte("gone");
    w.oneByte("model").null();  // a kept key without value removes
    // The same key filter applies inside nested objects: "x" is dropped although its truth value
    // would be returned if read alone.
    w.oneByte("project").beginObject().oneByte("name").oneByte("P").oneByte("x").truth(true);
    w.endObject(2);
    w.oneByte("is_archived").truth(false);
    // The count covers pairs as written, including dropped keys and duplicates: eight pairs here,
    // of which three members remain.
    w.endObject(8);
    auto result = readOne(w.bytes());
    ASSERT_TRUE(result && *result);
    const ChatValue::Value& object = **result;
    ASSERT_EQ(object.kind, Kind::object);
    ASSERT_EQ(object.members.size(), 3u);
    EXPECT_EQ(object.find("uuid")->text, "second");
    EXPECT_FALSE(object.find("summary"));
    EXPECT_FALSE(object.find("model"));
    EXPECT_EQ(object.find("project")->find("name")->text, "P");
    EXPECT_FALSE(object.find("project")->find("x"));
    EXPECT_TRUE(object.find("is_archived")->isTruth());

    // Not kept: stepped over whole.
    auto skipped = readOne(w.bytes(), false);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(*skipped);
}

TEST(ChatValue, ListsKeepOnlyObjects) {
    V8Writer dense;
    dense.beginDense(3).beginObject().oneByte("name").oneByte("a").endObject(1);
    // Three elements go in and two come out: the text is dropped, while an object without members
    // still counts as an object.
    dense.oneByte("text").beginObject().endObject(0).endDense(3);
    auto list = readOne(dense.bytes());
    ASSERT_TRUE(list && *list);
    ASSERT_EQ((*list)->kind, Kind::list);
    ASSERT_EQ((*list)->elements.size(), 2u);
    EXPECT_EQ((*list)->elements[0].find("name")->text, "a");

    V8Writer sparse;
    // A sparse list is written as index and value pairs. Length 5 with pairs for 0 and 4 yields
    // one element, so gaps and nulls take no place and an element's position is not its original
    // index.
    sparse.beginSparse(5).integer(0).beginObject().endObject(0).integer(4).null();
    sparse.endSparse(5, 2);
    auto holes = readOne(sparse.bytes());
    ASSERT_TRUE(holes && *holes);
    EXPECT_EQ((*holes)->elements.size(), 1u);
}

TEST(ChatValue, MalformedContainersFail) {
    // Writes the given number of pairs but declares its own count, so the two can disagree.
    auto object = [](int pairs, int declared) {
        V8Writer w;
        w.beginObject();
        for (int i = 0; i < pairs; ++i)
            w.oneByte(std::string("k").append(std::to_string(i))).null();
        return w.endObject(declared).bytes();
    };
    // The length is given at the start and again at the end; the element count and the property
    // count vary separately, so a row can break one rule at a time.
    auto dense = [](uint64_t length, int elements, uint64_t properties, uint64_t again) {
        V8Writer w;
        w.beginDense(length);
        for (int i = 0; i < elements; ++i)
            w.null();
        return w.endDense(again, properties).bytes();
    };
    // Always writes one pair, so only a property count of 1 matches.
    auto sparseOf = [](uint64_t length, uint64_t properties, uint64_t again) {
        return V8Writer()
            .beginSparse(length)
            .integer(0)
            .null()
            .endSparse(again, properties)
            .bytes();
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    // The dense list of 4097 has all its elements and matching counts, leaving its length as the
    // only reason to fail. The sparse one holds a single pair, so the limit applies to the
    // declared length and not to the pairs present.
    const std::vector<Case> cases = {
        {"object counts match", object(2, 2), true},
        {"object count too high", object(2, 3), false},
        {"object count too low", object(2, 1), false},
        {"object cut after a pair", object(2, 2).substr(0, 8), false},
        {"object cut at its start", "\x6F", false},
        {"object without its count", object(1, 1).substr(0, object(1, 1).size() - 1), false},
        {"dense of 4096", dense(4096, 4096, 0, 4096), true},
        {"dense of 4097", dense(4097, 4097, 0, 4097), false},
        {"dense with properties", dense(1, 1, 1, 1), false},
        {"dense length mismatch", dense(1, 1, 0, 2), false},
        {"dense without its end", V8Writer().beginDense(1).null().null().bytes(), false},
        {"dense cut", V8Writer().beginDense(2).null().bytes(), false},
        {"sparse counts match", sparseOf(3, 1, 3), true},
        {"sparse pair count mismatch", sparseOf(3, 2, 3), false},
        {"sparse length mismatch", sparseOf(3, 1, 4), false},
        {"sparse of 4097", sparseOf(4097, 1, 4097), false},
        {"sparse without its end", V8Writer().beginSparse(1).integer(0).null().bytes(), false},
    };
    for (const Case& c : cases) {
        auto result = readOne(c.bytes);
        EXPECT_EQ(static_cast<bool>(result), c.ok) << c.name;
        if (!result) {
            EXPECT_EQ(result.error(), MonitorFailure::unsupported) << c.name;
        }
    }
}

// Both limits hold for skipped values as well, since passing over a container still means walking
// through it.
TEST(ChatValue, DepthAndBudgetBoundTheWork) {
    // Objects nested under "data": the outer value is depth 0, the innermost text depth n.
    auto nested = [](int depth) {
        V8Writer w;
        for (int i = 0; i < depth; ++i)
            w.beginObject().oneByte("data");
        w.oneByte("leaf");
        for (int i = 0; i < depth; ++i)
            w.endObject(1);
        return w.bytes();
    };
    EXPECT_TRUE(readOne(nested(23)));
    EXPECT_TRUE(readOne(nested(23), false));
    // One level more than the accepted 23 puts the leaf at depth 24, which fails the whole read
    // instead of returning the outer levels.
    auto deep = readOne(nested(24));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), MonitorFailure::unsupported);

    // n lists of 4096 nulls in one list: n * 4097 + 1 values.
    auto lists = [](int n) {
        V8Writer w;
        w.beginDense(n);
        for (int i = 0; i < n; ++i) {
            w.beginDense(4096);
            for (int j = 0; j < 4096; ++j)
                w.null();
            w.endDense(4096);
        }
        return w.endDense(n).bytes();
    };
    const std::string bytes = lists(29);  // 118814 values
    ChatValue within{bytes};
    EXPECT_TRUE(within.value(0, false));
    // Each value costs one unit, containers included: 4097 for a list with its 4096 nulls, times
    // 29, plus one for the outer list.
    EXPECT_EQ(within.budget, ChatValue::kBudget - 29 * 4097 - 1);
    EXPECT_FALSE(readOne(lists(30), false));  // 122911 values
}

}  // namespace
}  // namespace korvane
