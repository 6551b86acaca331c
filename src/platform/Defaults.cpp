/*
 * Implements typed access to settings on top of one virtual value() and setValue(), and two stores
 * behind them. The typed readers fetch the raw JSON and convert it, so a wrong kind reads like a
 * missing key. The file-backed store loads everything at construction, answers reads from memory
 * and rewrites the whole file after a change.
 */
#include "platform/Defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {

std::optional<bool> Defaults::boolValue(std::string_view key) const {
    auto v = value(key);
    return v ? jsonBool(*v) : std::nullopt;
}

std::optional<int64_t> Defaults::integer(std::string_view key) const {
    auto v = value(key);
    return v ? jsonInteger(*v) : std::nullopt;
}

std::optional<double> Defaults::number(std::string_view key) const {
    auto v = value(key);
    return v ? jsonNumber(*v) : std::nullopt;
}

std::optional<std::string> Defaults::string(std::string_view key) const {
    auto v = value(key);
    return v ? jsonString(*v) : std::nullopt;
}

// An array without strings gives an empty list, not a missing value.
std::optional<std::vector<std::string>> Defaults::stringArray(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *v)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

// A missing key and an empty array look the same here; stringArray() tells them apart.
std::set<std::string> Defaults::stringSet(std::string_view key) const {
    auto array = stringArray(key);
    return array ? std::set<std::string>(array->begin(), array->end()) : std::set<std::string>{};
}

std::optional<std::map<std::string, double>> Defaults::numberMap(std::string_view key) const {
    auto v = value(key);
    if (!v || !v->is_object()) return std::nullopt;
    std::map<std::string, double> out;
    for (const auto& [k, element] : v->items())
        if (auto n = jsonNumber(element)) out[k] = *n;
    return out;
}

// Sets members one by one, which suits a store without a file; JsonFileDefaults overrides this to
// write once.
void Defaults::setValues(const Json& values) {
    if (!values.is_object()) return;
    for (const auto& [key, value] : values.items())
        setValue(key, value);
}

// A set iterates in sorted order, so equal sets are stored as equal arrays.
void Defaults::setStringSet(std::string_view key, const std::set<std::string>& values) {
    setValue(key, Json(std::vector<std::string>(values.begin(), values.end())));
}

std::optional<Json> MemoryDefaults::value(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

void MemoryDefaults::setValue(std::string_view key, Json value) {
    m_values[std::string(key)] = std::move(value);
}

void MemoryDefaults::remove(std::string_view key) {
    m_values.erase(std::string(key));
}

std::string JsonFileDefaults::defaultPath() {
    return paths::at(paths::homeDirectory(), paths::kDefaultsFile);
}

JsonFileDefaults::JsonFileDefaults(std::string path) : m_path(std::move(path)) {
    auto bytes = readRegularFile(m_path, 16 * 1024 * 1024);
    if (!bytes) return;
    auto parsed = parseJson(*bytes);
    // Anything but an object is ignored, because the lookups and assignments by key rely on
    // m_values being one.
    if (parsed && parsed->is_object()) m_values = std::move(*parsed);
}

std::optional<Json> JsonFileDefaults::value(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return *it;
}

// Writes even when the value is unchanged, unlike setValues().
void JsonFileDefaults::setValue(std::string_view key, Json value) {
    m_values[std::string(key)] = std::move(value);
    write();
}

void JsonFileDefaults::setValues(const Json& values) {
    if (!values.is_object()) return;
    bool changed = false;
    for (const auto& [key, value] : values.items()) {
        auto it = m_values.find(key);
        // Storing {"a": 1} where "a" is already 1 leaves `changed` false and the file untouched.
        if (it != m_values.end() && *it == value) continue;
        m_values[key] = value;
        changed = true;
    }
    if (changed) write();
}

void JsonFileDefaults::remove(std::string_view key) {
    // Removing an absent key does not rewrite the file.
    if (m_values.erase(std::string(key)) > 0) write();
}

void JsonFileDefaults::write() {
    auto slash = m_path.rfind('/');
    // A bare file name has no slash and "/defaults.json" has it at 0; neither needs a directory
    // made.
    if (slash != std::string::npos && slash > 0) makeDirectories(m_path.substr(0, slash), 0700);
    // After a failed write the new values stay in memory, and the next change writes them all
    // again.
    m_lastWriteOk = writeFileAtomically(m_path, writeJson(m_values), 0600);
}

}  // namespace korvane
