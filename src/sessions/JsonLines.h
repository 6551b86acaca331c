#pragma once
// Walks the lines of a JSON-lines buffer with one reused simdjson DOM parser. Lines are split
// at line feeds (a carriage return before one counts as trailing white space); a line that
// is not JSON, nests deeper than 512 levels or holds no object is passed over. Invalid UTF-8
// is repaired to U+FFFD before a line is parsed. An element handed out is valid only until
// the next line is parsed. One instance per thread; it keeps only reusable buffers.

#include <simdjson.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class JsonLines {
  public:
    JsonLines() = default;
    JsonLines(const JsonLines&) = delete;
    JsonLines& operator=(const JsonLines&) = delete;
    JsonLines(JsonLines&&) = default;
    JsonLines& operator=(JsonLines&&) = default;

    // Calls f(object, end) for every non-empty line of `bytes` whose value is a JSON object,
    // in order; `end` is the offset in `bytes` just past the line's last byte (before its line
    // feed, if it has one).
    template <class F>
    void forEachObject(std::string_view bytes, F&& f) {
        const char* base = bytes.data();
        size_t at = 0;
        while (at < bytes.size()) {
            const void* found = std::memchr(base + at, '\n', bytes.size() - at);
            size_t end =
                found ? static_cast<size_t>(static_cast<const char*>(found) - base) : bytes.size();
            if (end > at) {
                // In place when the caller's buffer holds the parser's padding past the line.
                bool inPlace = end + simdjson::SIMDJSON_PADDING <= bytes.size();
                if (auto object = parseObject(bytes.substr(at, end - at), inPlace)) f(*object, end);
            }
            at = end + 1;
        }
    }

    // The line's value when it is a JSON object. With `inPlace`, the parser may read
    // SIMDJSON_PADDING bytes past the line's end, which must belong to the same buffer.
    std::optional<simdjson::dom::object> parseObject(std::string_view line, bool inPlace);

  private:
    std::optional<simdjson::dom::element> parsePadded(std::string_view line);
    // Room for a line of `size` bytes, with the depth limit.
    bool reserve(size_t size);

    simdjson::dom::parser m_parser;
    std::string m_scratch;
};

}  // namespace korvane
