#pragma once
// Builders of Claude Chat blob bytes for tests and benchmarks, including the hostile ones
// the committed fixtures cannot hold: a writer of the V8 serialization subset the chat index
// reads (with raw access to tags and counts, so lengths and counts can lie), a writer of raw
// Snappy elements behind the blob marker, a small greedy compressor, and helpers that lay
// out a client-state cache with chat list queries. Single-threaded value types.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

class V8Writer {
  public:
    V8Writer& header();  // FF 0F, the version tag node writes
    V8Writer& raw(std::string_view bytes);
    V8Writer& byte(uint8_t value);
    V8Writer& varint(uint64_t value);
    V8Writer& oneByte(std::string_view latin1);   // tag 22
    V8Writer& utf8(std::string_view text);        // tag 53
    V8Writer& twoByte(std::u16string_view text);  // tag 63
    V8Writer& truth(bool value);
    V8Writer& integer(int32_t value);  // tag 49, zigzag
    V8Writer& number(double value);    // tag 4E
    V8Writer& null();
    V8Writer& beginObject();
    V8Writer& endObject(uint64_t properties);
    V8Writer& beginDense(uint64_t length);
    V8Writer& endDense(uint64_t length, uint64_t properties = 0);
    V8Writer& beginSparse(uint64_t length);
    V8Writer& endSparse(uint64_t length, uint64_t properties);

    const std::string& bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// Raw Snappy elements after the marker FF 11 02 and a declared length.
class SnappyWriter {
  public:
    explicit SnappyWriter(uint64_t declaredLength);
    // A literal; `lengthBytes` 0 puts the length in the tag, 1 to 4 uses the long forms.
    // `length` defaults to the size of `bytes` and may lie.
    SnappyWriter& literal(std::string_view bytes, int lengthBytes = -1,
                          std::optional<uint64_t> length = std::nullopt);
    SnappyWriter& copy1(uint64_t length, uint64_t offset);  // 4..11, offset below 2048
    SnappyWriter& copy2(uint64_t length, uint64_t offset);  // 1..64
    SnappyWriter& copy4(uint64_t length, uint64_t offset);  // 1..64
    SnappyWriter& raw(std::string_view bytes);

    const std::string& bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
};

// The marker and one Snappy block of `value`, from a greedy matcher that uses every element
// form (4-byte offsets past 64 KiB).
std::string compressBlob(std::string_view value);

// One conversation of a chat list: each field is written when set.
struct ChatConversation {
    std::optional<std::string> uuid;
    std::optional<std::string> name;
    std::optional<std::string> updatedAt;
    std::optional<std::string> lastSettledAt;
    std::optional<std::string> liveStatus;
    std::optional<std::string> model;
    std::optional<std::string> project;  // the project object's name
    std::optional<bool> archived = false;
    std::optional<bool> temporary = false;
};

// The V8 bytes of one conversation object (with a few fields the reader skips).
std::string conversationValue(const ChatConversation& conversation);
// {pages: [{data: [...]}, ...]} of an infinite chat list query.
std::string pagedData(const std::vector<std::vector<ChatConversation>>& pages);

enum class KeyForm { dense, sparse };

struct ChatQuery {
    std::string data;  // the V8 bytes of the query's state.data
    std::string listName = "chat_conversation_list";
    KeyForm key = KeyForm::dense;
};

// A whole client-state cache (header included) with these queries in order.
std::string chatCache(const std::vector<ChatQuery>& queries);

}  // namespace korvane::testing
