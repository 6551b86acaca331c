/*
 * Parses by recursive descent: `value` takes one tag and hands strings, objects and arrays to a
 * method each, and the containers call `value` again for their contents. All of them advance the
 * one `position` and draw on the one `budget`, so a nested read leaves the cursor where its parent
 * goes on. A result is a failure, which ends the whole read, an empty optional for something
 * stepped over or not representable, or a value.
 */
#include "sessions/claude_chat/ChatValue.h"

#include <algorithm>

#include "core/Text.h"

namespace korvane {
namespace {

constexpr uint8_t kPadding = 0x00;
constexpr uint8_t kOneByteString = 0x22;
constexpr uint8_t kUtf8String = 0x53;
constexpr uint8_t kTwoByteString = 0x63;
constexpr uint8_t kBeginObject = 0x6F;
constexpr uint8_t kEndObject = 0x7B;
constexpr uint8_t kBeginDenseArray = 0x41;
constexpr uint8_t kEndDenseArray = 0x24;
constexpr uint8_t kBeginSparseArray = 0x61;
constexpr uint8_t kEndSparseArray = 0x40;

Unexpected<MonitorFailure> corrupt() {
    return fail(MonitorFailure::unsupported);
}

// Expects a code point up to 0x10FFFF that is no surrogate; both callers ensure that and nothing
// is checked here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string fromLatin1(std::string_view raw) {
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
        return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (char c : raw)
        appendUtf8(out, static_cast<uint8_t>(c));
    return out;
}

// No value for an odd byte count or an unpaired surrogate.
std::optional<std::string> fromUtf16LittleEndian(std::string_view raw) {
    if (raw.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(raw.size());
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(raw[2 * i])) |
               static_cast<uint32_t>(static_cast<uint8_t>(raw[2 * i + 1])) << 8;
    };
    const size_t units = raw.size() / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            uint32_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra `++i` passes
            // over the low half, which would otherwise be met alone and rejected.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

ChatValue::Value makeText(std::string text) {
    ChatValue::Value v;
    v.kind = ChatValue::Value::Kind::text;
    v.text = std::move(text);
    return v;
}

}  // namespace

// `object` stores a key at most once, so the first match is the only one. The pointer is into this
// value and dies with it.
const ChatValue::Value* ChatValue::Value::find(std::string_view key) const {
    for (const Member& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

// `object` drops members whose key is not listed here, so a key that ClaudeChatIndex looks up must
// be in this set, or `find` returns null for it.
const std::set<std::string, std::less<>>& ChatValue::fields() {
    static const std::set<std::string, std::less<>> kFields = {
        "data",       "pages",           "uuid",        "name",         "project",    "model",
        "updated_at", "last_settled_at", "is_archived", "is_temporary", "live_status"};
    return kFields;
}

// Seven bits per byte, lowest first, the high bit meaning that more follow: AC 02 reads as 0x2C +
// (2 << 7) = 300. Five bytes carry 35 bits, hence the 64-bit result; a fifth byte that asks for
// more is a failure.
Expected<uint64_t, MonitorFailure> ChatValue::number() {
    uint64_t result = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
        if (atEnd()) return corrupt();
        const uint8_t byte = static_cast<uint8_t>(bytes[position++]);
        result |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return result;
    }
    return corrupt();
}

ChatValue::Result ChatValue::value(int depth, bool keep) {
    // Depths 0 to 23 are allowed. The budget is charged for skipped values too, so the work stays
    // bounded whatever `keep` says.
    if (depth > kMaxDepth || budget < 1 || atEnd()) return corrupt();
    --budget;
    uint8_t tag = static_cast<uint8_t>(bytes[position++]);
    // V8 may write a padding byte before a two-byte string to align its text. One is accepted; a
    // second zero would reach the switch as a tag and fail.
    if (tag == kPadding) {
        if (atEnd()) return corrupt();
        tag = static_cast<uint8_t>(bytes[position++]);
    }
    switch (tag) {
        case kOneByteString:
        case kUtf8String:
        case kTwoByteString:
            return text(keep, tag);
        case kBeginObject:
            return object(depth, keep);
        case kBeginDenseArray:
            return denseArray(depth, keep);
        case kBeginSparseArray:
            return sparseArray(depth, keep);
        case 0x54:    // true
        case 0x46: {  // false
            Value v;
            v.kind = Value::Kind::truth;
            v.truth = tag == 0x54;
            return std::optional<Value>(std::move(v));
        }
        case 0x4E:  // double
        case 0x44:  // date
            if (bytes.size() - position < 8) return corrupt();
            position += 8;
            return std::optional<Value>();
        // All three carry one variable-length number. A reference is not looked up, so a member
        // that points to an earlier object counts as having no value.
        case 0x49:    // signed integer
        case 0x55:    // unsigned integer
        case 0x5E: {  // object reference
            auto skipped = number();
            if (!skipped) return fail(skipped.error());
            return std::optional<Value>();
        }
        case 0x2D:  // hole
        case 0x30:  // null
        case 0x5F:  // undefined
            return std::optional<Value>();
        default:
            return corrupt();
    }
}

ChatValue::Result ChatValue::text(bool keep, uint8_t tag) {
    auto length = number();
    if (!length) return fail(length.error());
    if (*length > bytes.size() - position) return corrupt();
    const std::string_view raw = bytes.substr(position, *length);
    position += *length;
    // The cursor is already past the text, so text that is too long or badly encoded is merely
    // without value and reading goes on behind it. The limit counts encoded bytes, not characters:
    // 4096 are kept, 4097 are not.
    if (!keep || *length > kMaxText) return std::optional<Value>();
    if (tag == kOneByteString) return std::optional<Value>(makeText(fromLatin1(raw)));
    if (tag == kUtf8String) {
        if (!isValidUtf8(raw)) return std::optional<Value>();
        return std::optional<Value>(makeText(std::string(raw)));
    }
    auto decoded = fromUtf16LittleEndian(raw);
    if (!decoded) return std::optional<Value>();
    return std::optional<Value>(makeText(std::move(*decoded)));
}

ChatValue::Result ChatValue::object(int depth, bool keep) {
    if (atEnd()) return corrupt();
    Value object;
    object.kind = Value::Kind::object;
    if (keep) object.members.reserve(8);
    uint64_t pairs = 0;
    while (static_cast<uint8_t>(bytes[position]) != kEndObject) {
        auto key = value(depth + 1, keep);
        if (!key) return key;
        const bool textKey = *key && (*key)->isText();
        const bool kept = keep && textKey && fields().count((*key)->text) > 0;
        auto member = value(depth + 1, kept);
        if (!member) return member;
        if (kept) {
            std::string& name = (*key)->text;
            // A repeated key follows JavaScript: the last one wins, in the place of the first. If
            // the last has no value, such as null, the earlier member is removed: after `name` "a"
            // and then `name` null, `find` returns null.
            auto it = object.members.begin();
            while (it != object.members.end() && it->key != name)
                ++it;
            if (*member) {
                if (it != object.members.end())
                    it->value = std::move(**member);
                else
                    object.members.push_back({std::move(name), std::move(**member)});
            } else if (it != object.members.end()) {
                object.members.erase(it);
            }
        }
        ++pairs;
        if (atEnd()) return corrupt();
    }
    ++position;
    auto count = number();
    if (!count) return fail(count.error());
    if (*count != pairs) return corrupt();
    if (!keep) return std::optional<Value>();
    return std::optional<Value>(std::move(object));
}

ChatValue::Result ChatValue::denseArray(int depth, bool keep) {
    auto length = number();
    if (!length) return fail(length.error());
    if (*length > kMaxElements) return corrupt();
    Value list;
    list.kind = Value::Kind::list;
    // A hole is an element of its own, so the count still holds. Elements that are not objects are
    // read and dropped, so the list can be shorter than `length` and its indices need not match
    // the original ones.
    for (uint64_t i = 0; i < *length; ++i) {
        auto element = value(depth + 1, keep);
        if (!element) return element;
        if (keep && *element && (*element)->isObject())
            list.elements.push_back(std::move(**element));
    }
    if (atEnd() || static_cast<uint8_t>(bytes[position]) != kEndDenseArray) return corrupt();
    ++position;
    // Behind the end tag stand the number of named properties, which must be zero, and the length
    // once more: three elements end in 24 00 03.
    auto properties = number();
    if (!properties) return fail(properties.error());
    if (*properties != 0) return corrupt();
    auto again = number();
    if (!again) return fail(again.error());
    if (*again != *length) return corrupt();
    if (!keep) return std::optional<Value>();
    return std::optional<Value>(std::move(list));
}

// Holds pairs of index and element, so the count at the end is checked against `pairs`, and
// `length` only against its repetition. An array of length 5 with one entry ends in 40 01 05. The
// index itself is discarded.
ChatValue::Result ChatValue::sparseArray(int depth, bool keep) {
    auto length = number();
    if (!length) return fail(length.error());
    if (*length > kMaxElements) return corrupt();
    Value list;
    list.kind = Value::Kind::list;
    uint64_t pairs = 0;
    while (!atEnd() && static_cast<uint8_t>(bytes[position]) != kEndSparseArray) {
        auto index = value(depth + 1, false);
        if (!index) return index;
        auto element = value(depth + 1, keep);
        if (!element) return element;
        if (keep && *element && (*element)->isObject())
            list.elements.push_back(std::move(**element));
        ++pairs;
    }
    if (atEnd()) return corrupt();
    ++position;
    auto properties = number();
    if (!properties) return fail(properties.error());
    if (*properties != pairs) return corrupt();
    auto again = number();
    if (!again) return fail(again.error());
    if (*again != *length) return corrupt();
    if (!keep) return std::optional<Value>();
    return std::optional<Value>(std::move(list));
}

}  // namespace korvane
