/*
 * Produces serialized blobs from the bottom up. V8Writer appends tagged values to a byte string,
 * and conversationValue, pagedData and chatCache nest their results by splicing finished bytes
 * with raw. Only chatCache writes the version header, since the inner pieces are values and not
 * whole streams. The writers check neither nesting nor counts, so each begin call needs its
 * matching end call with the right totals. SnappyWriter does the same for compressed elements, and
 * compressBlob drives it to pack any byte string.
 */
#include "support/ChatBlobBuilder.h"

#include <cstring>
#include <unordered_map>

namespace korvane::testing {

V8Writer& V8Writer::header() {
    return raw("\xFF\x0F");
}

V8Writer& V8Writer::raw(std::string_view bytes) {
    m_bytes.append(bytes);
    return *this;
}

V8Writer& V8Writer::byte(uint8_t value) {
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

// Writes seven bits at a time, lowest first, with the high bit set on every byte but the last. For
// example, 300 becomes AC 02. The loop tests at the end so that zero still writes one byte.
V8Writer& V8Writer::varint(uint64_t value) {
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        byte(value ? (b | 0x80) : b);
    } while (value);
    return *this;
}

V8Writer& V8Writer::oneByte(std::string_view latin1) {
    return byte(0x22).varint(latin1.size()).raw(latin1);
}

V8Writer& V8Writer::utf8(std::string_view text) {
    return byte(0x53).varint(text.size()).raw(text);
}

V8Writer& V8Writer::twoByte(std::u16string_view text) {
    // The length counts bytes, not UTF-16 units, so a two-unit string declares 4. Each unit
    // follows low byte first.
    byte(0x63).varint(text.size() * 2);
    for (char16_t c : text)
        byte(static_cast<uint8_t>(c & 0xFF)).byte(static_cast<uint8_t>(c >> 8));
    return *this;
}

V8Writer& V8Writer::truth(bool value) {
    return byte(value ? 0x54 : 0x46);
}

V8Writer& V8Writer::integer(int32_t value) {
    // Zigzag keeps small negative numbers short: 0, -1, 1 and -2 become 0, 1, 2 and 3. The cast
    // before the left shift avoids signed overflow.
    const uint32_t zigzag =
        (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
    return byte(0x49).varint(zigzag);
}

V8Writer& V8Writer::number(double value) {
    char raw8[8];
    // Copies the double in the byte order of the host.
    std::memcpy(raw8, &value, 8);
    return byte(0x4E).raw(std::string_view(raw8, 8));
}

V8Writer& V8Writer::null() {
    return byte(0x30);
}
V8Writer& V8Writer::beginObject() {
    return byte(0x6F);
}
V8Writer& V8Writer::endObject(uint64_t properties) {
    return byte(0x7B).varint(properties);
}
V8Writer& V8Writer::beginDense(uint64_t length) {
    return byte(0x41).varint(length);
}
V8Writer& V8Writer::endDense(uint64_t length, uint64_t properties) {
    // The closing tag repeats the length from beginDense, after the property count. That count
    // covers named properties, not the elements, so it is 0 for a plain array.
    return byte(0x24).varint(properties).varint(length);
}
V8Writer& V8Writer::beginSparse(uint64_t length) {
    return byte(0x61).varint(length);
}
V8Writer& V8Writer::endSparse(uint64_t length, uint64_t properties) {
    return byte(0x40).varint(properties).varint(length);
}

SnappyWriter::SnappyWriter(uint64_t declaredLength) {
    m_bytes = "\xFF\x11\x02";
    do {
        uint8_t b = declaredLength & 0x7F;
        declaredLength >>= 7;
        m_bytes.push_back(static_cast<char>(declaredLength ? (b | 0x80) : b));
    } while (declaredLength);
}

SnappyWriter& SnappyWriter::literal(std::string_view bytes, int lengthBytes,
                                    std::optional<uint64_t> length) {
    // Snappy stores the length minus one. An empty literal with no explicit length would wrap here
    // to a huge value, so callers must not ask for one; flush in compressBlob skips empty runs.
    const uint64_t n = length.value_or(bytes.size()) - 1;
    // Up to 60 bytes fit in the tag. A 61-byte literal has n = 60 and takes one extra byte, giving
    // F0 3C. Three length bytes are used only when the caller asks for them.
    if (lengthBytes < 0) lengthBytes = n < 60 ? 0 : n < 0x100 ? 1 : n < 0x10000 ? 2 : 4;
    if (lengthBytes == 0) {
        m_bytes.push_back(static_cast<char>(n << 2));
    } else {
        m_bytes.push_back(static_cast<char>((59 + lengthBytes) << 2));
        for (int i = 0; i < lengthBytes; ++i)
            m_bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    m_bytes.append(bytes);
    return *this;
}

SnappyWriter& SnappyWriter::copy1(uint64_t length, uint64_t offset) {
    // The tag holds the top three bits of the offset, then length minus 4, then the element type.
    // Length 5 at offset 300 gives 25 2C.
    m_bytes.push_back(static_cast<char>(((offset >> 8) << 5) | ((length - 4) << 2) | 1));
    m_bytes.push_back(static_cast<char>(offset & 0xFF));
    return *this;
}

SnappyWriter& SnappyWriter::copy2(uint64_t length, uint64_t offset) {
    // Length minus one fills the upper six bits, hence the limit of 64. Length 10 at offset 3000
    // gives 26 B8 0B.
    m_bytes.push_back(static_cast<char>(((length - 1) << 2) | 2));
    for (int i = 0; i < 2; ++i)
        m_bytes.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
    return *this;
}

SnappyWriter& SnappyWriter::copy4(uint64_t length, uint64_t offset) {
    m_bytes.push_back(static_cast<char>(((length - 1) << 2) | 3));
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<char>((offset >> (8 * i)) & 0xFF));
    return *this;
}

SnappyWriter& SnappyWriter::raw(std::string_view bytes) {
    m_bytes.append(bytes);
    return *this;
}

// Walks the input once, looking up each four-byte word at its latest indexed position. Bytes from
// pending up to i have not been emitted yet; they go out as a literal before a copy or at the end.
// Inputs shorter than four bytes become one literal, and an empty one leaves just the marker and a
// zero length.
std::string compressBlob(std::string_view value) {
    SnappyWriter out(value.size());
    std::unordered_map<uint32_t, size_t> last;
    size_t pending = 0, i = 0;
    auto flush = [&](size_t upTo) {
        if (upTo > pending) out.literal(value.substr(pending, upTo - pending));
    };
    auto word = [&](size_t at) {
        uint32_t w;
        std::memcpy(&w, value.data() + at, 4);
        return w;
    };
    while (i + 4 <= value.size()) {
        // The map key is the word itself and not a hash, so a hit already proves four equal bytes
        // and the match can start at length 4.
        auto [it, fresh] = last.try_emplace(word(i), i);
        const size_t candidate = it->second;
        it->second = i;
        if (fresh || i - candidate > 0xFFFFFFFFu) {
            ++i;
            continue;
        }
        size_t length = 4;
        // The match may run past i into its own output, which Snappy allows. Eight equal letters
        // become a literal of one and a copy of length 7 at offset 1.
        while (i + length < value.size() && length < 64 &&
               value[candidate + length] == value[i + length])
            ++length;
        flush(i);
        const size_t offset = i - candidate;
        if (length <= 11 && offset < 2048)
            out.copy1(length, offset);
        else if (offset <= 0xFFFF)
            out.copy2(length, offset);
        else
            out.copy4(length, offset);
        // Positions inside the copied range are skipped without being indexed, which costs some
        // matches but keeps the walk simple.
        i += length;
        pending = i;
    }
    flush(value.size());
    return out.bytes();
}

// Writes one object without a header. The property count goes at the end because unset fields are
// left out, so every pair written must also be counted.
std::string conversationValue(const ChatConversation& c) {
    V8Writer w;
    uint64_t properties = 0;
    w.beginObject();
    auto text = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        w.oneByte(key).utf8(*value);
        ++properties;
    };
    auto flag = [&](std::string_view key, const std::optional<bool>& value) {
        if (!value) return;
        w.oneByte(key).truth(*value);
        ++properties;
    };
    text("uuid", c.uuid);
    text("name", c.name);
    w.oneByte("summary").oneByte("");
    w.oneByte("created_at").oneByte("2025-02-27T08:00:00Z");
    w.oneByte("settings").beginObject().oneByte("enabled_web_search").truth(true).endObject(1);
    w.oneByte("message_count").integer(12);
    w.oneByte("score").number(0.5);
    // Accounts for the five fixed pairs from summary to score. The pair inside settings belongs to
    // that object's own count.
    properties += 5;
    text("model", c.model);
    text("updated_at", c.updatedAt);
    text("last_settled_at", c.lastSettledAt);
    text("live_status", c.liveStatus);
    flag("is_archived", c.archived);
    flag("is_temporary", c.temporary);
    if (c.project) {
        w.oneByte("project").beginObject().oneByte("uuid").oneByte("p-1");
        w.oneByte("name").utf8(*c.project).endObject(2);
        ++properties;
    }
    w.endObject(properties);
    return w.bytes();
}

std::string pagedData(const std::vector<std::vector<ChatConversation>>& pages) {
    V8Writer w;
    w.beginObject().oneByte("pages").beginDense(pages.size());
    for (const auto& page : pages) {
        w.beginObject().oneByte("data").beginDense(page.size());
        for (const ChatConversation& c : page)
            w.raw(conversationValue(c));
        // Each page has two properties, data and has_more. The array must be closed before the
        // next key is written.
        w.endDense(page.size()).oneByte("has_more").truth(false).endObject(2);
    }
    w.endDense(pages.size()).oneByte("pageParams").beginDense(0).endDense(0).endObject(2);
    return w.bytes();
}

std::string chatCache(const std::vector<ChatQuery>& queries) {
    V8Writer w;
    w.header().beginObject().oneByte("clientState").beginObject();
    w.oneByte("queries").beginDense(queries.size());
    for (const ChatQuery& q : queries) {
        // The data must be exactly one serialized value with no header, such as the result of
        // pagedData.
        w.beginObject().oneByte("state").beginObject().oneByte("data").raw(q.data);
        w.oneByte("status").oneByte("success").endObject(2);
        w.oneByte("queryKey");
        if (q.key == KeyForm::dense) {
            w.beginDense(2).oneByte(q.listName);
            w.beginObject().oneByte("limit").integer(30).endObject(1).endDense(2);
        } else {
            // A sparse array writes each index before its element, and its end tag counts those
            // pairs as properties. The dense form above writes the elements alone.
            w.beginSparse(2).integer(0).oneByte(q.listName).integer(1);
            w.beginObject().oneByte("starred").truth(true).endObject(1).endSparse(2, 2);
        }
        w.oneByte("queryHash").oneByte("[\"" + q.listName + "\"]").endObject(3);
    }
    w.endDense(queries.size()).oneByte("mutations").beginDense(0).endDense(0).endObject(2);
    w.endObject(1);
    return w.bytes();
}

}  // namespace korvane::testing
