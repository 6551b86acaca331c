#pragma once
// Walks the lines of a JSON-lines buffer with one reused simdjson DOM parser. Lines are split
// at line feeds (a carriage return before one counts as trailing white space); a line that
// is not JSON, nests deeper than 512 levels or holds no object is passed over. Invalid UTF-8
// is repaired to U+FFFD before a line is parsed. An element handed out is valid only until
// the next line is parsed. One instance per thread; it keeps only reusable buffers. Lines
// over kLongLine may go through one large parser shared by all instances (under its lock,
// held while the caller handles the line), so a parser per thread stays small.

#include <simdjson.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Whether the bytes handed to `forEachObject` are followed by SIMDJSON_PADDING bytes of the
// same buffer, so the last line too can be parsed in place.
enum class Padding { absent, present };

class JsonLines {
  public:
    static constexpr size_t kLongLine = 65536;
    struct Shared;

    JsonLines() = default;
    JsonLines(const JsonLines&) = delete;
    JsonLines& operator=(const JsonLines&) = delete;
    JsonLines(JsonLines&&) = default;
    JsonLines& operator=(JsonLines&&) = default;

    // Calls f(object, end) for every non-empty line of `bytes` whose value is a JSON object,
    // in order; `end` is the offset in `bytes` just past the line's last byte (before its line
    // feed, if it has one).
    template <class F>
    void forEachObject(std::string_view bytes, F&& f, Padding padding = Padding::absent);

    // Lines over kLongLine go through `shared` (null: this parser takes every line).
    void shareLongLines(Shared* shared) { m_shared = shared; }

    // The line's value when it is a JSON object. With `inPlace`, the parser may read
    // SIMDJSON_PADDING bytes past the line's end, which must belong to the same buffer.
    std::optional<simdjson::dom::object> parseObject(std::string_view line, bool inPlace);

  private:
    std::optional<simdjson::dom::element> parsePadded(std::string_view line);
    // Room for a line of `size` bytes, with the depth limit.
    bool reserve(size_t size);

    simdjson::dom::parser m_parser;
    std::string m_scratch;
    Shared* m_shared = nullptr;
};

// The large parser that instances share for long lines.
struct JsonLines::Shared {
    std::mutex mutex;
    JsonLines lines;
};

template <class F>
void JsonLines::forEachObject(std::string_view bytes, F&& f, Padding padding) {
    const char* base = bytes.data();
    const size_t room =
        bytes.size() + (padding == Padding::present ? simdjson::SIMDJSON_PADDING : 0);
    size_t at = 0;
    while (at < bytes.size()) {
        const void* found = std::memchr(base + at, '\n', bytes.size() - at);
        size_t end =
            found ? static_cast<size_t>(static_cast<const char*>(found) - base) : bytes.size();
        if (end > at) {
            // In place when the caller's buffer holds the parser's padding past the line.
            bool inPlace = end + simdjson::SIMDJSON_PADDING <= room;
            std::string_view line = bytes.substr(at, end - at);
            if (m_shared && line.size() > kLongLine) {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                if (auto object = m_shared->lines.parseObject(line, inPlace)) f(*object, end);
            } else if (auto object = parseObject(line, inPlace)) {
                f(*object, end);
            }
        }
        at = end + 1;
    }
}

}  // namespace korvane
