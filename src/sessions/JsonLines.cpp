#include "sessions/JsonLines.h"

#include <algorithm>

#include "core/Json.h"
#include "core/JsonSimd.h"
#include "core/Text.h"

namespace korvane {
namespace {
// Most lines are short; a read of one appended line should not pay for a large parser.
constexpr size_t kInitialCapacity = 4096;
}  // namespace

bool JsonLines::reserve(size_t size) {
    if (size <= m_parser.capacity()) return true;
    // Doubling keeps a run of ever longer lines from reallocating at each one; the depth
    // limit is given with every allocation.
    size_t capacity = std::max({size, kInitialCapacity, 2 * m_parser.capacity()});
    return m_parser.allocate(capacity, kMaxJsonDepth) == simdjson::SUCCESS &&
           m_parser.doc.allocate(capacity) == simdjson::SUCCESS;
}

std::optional<simdjson::dom::object> JsonLines::parseObject(std::string_view line, bool inPlace) {
    simdjson::dom::element value;
    simdjson::error_code error = simdjson::UTF8_ERROR;
    if (inPlace) {
        if (!reserve(line.size())) return std::nullopt;
        error = m_parser.parse(line.data(), line.size(), false).get(value);
    }
    if (error == simdjson::UTF8_ERROR || error == simdjson::NUMBER_ERROR) {
        // Not in place, ill-formed UTF-8 or a number simdjson cannot hold: the padded copy
        // repairs the text or takes the full parser's reading of it.
        auto parsed = parsePadded(line);
        if (!parsed) return std::nullopt;
        value = *parsed;
    } else if (error != simdjson::SUCCESS) {
        return std::nullopt;
    }
    if (value.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
    return simdjson::dom::object(value);
}

// Copies the line into a padded scratch buffer; repairs invalid UTF-8 on the way.
std::optional<simdjson::dom::element> JsonLines::parsePadded(std::string_view line) {
    auto attempt = [&](std::string_view text) -> simdjson::simdjson_result<simdjson::dom::element> {
        if (!reserve(text.size())) return simdjson::MEMALLOC;
        m_scratch.assign(text);
        m_scratch.append(simdjson::SIMDJSON_PADDING, '\0');
        return m_parser.parse(m_scratch.data(), text.size(), false);
    };
    simdjson::dom::element value;
    simdjson::error_code error = attempt(line).get(value);
    if (error == simdjson::UTF8_ERROR) {
        std::string repaired = repairUtf8(line);
        error = attempt(repaired).get(value);
    }
    if (error == simdjson::NUMBER_ERROR) {
        auto rewritten = rewrittenByFullParser(line);
        if (!rewritten) return std::nullopt;
        error = attempt(*rewritten).get(value);
    }
    if (error != simdjson::SUCCESS) return std::nullopt;
    return value;
}

}  // namespace korvane
