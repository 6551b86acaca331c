#pragma once
// The settings store ("user defaults"): keys to JSON values, written the moment they change.
// `JsonFileDefaults` keeps them in $XDG_CONFIG_HOME/korvane/defaults.json (default
// ~/.config/korvane/defaults.json), rewritten atomically at mode 0600 on every change; a file
// that cannot be parsed reads as empty and the next write replaces it. `MemoryDefaults` is the
// in-memory store for tests and command-line modes that must not persist.
// Main thread only, like the model that owns the settings.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"

namespace korvane {

class Defaults {
  public:
    virtual ~Defaults() = default;
    virtual std::optional<Json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, Json value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Sets every member of `values` (a JSON object) as one change: a file-backed store
    // writes once, and not at all when every value is already stored as given.
    virtual void setValues(const Json& values);

    // Typed reads: no value when the key is missing or of another kind.
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    // Non-string elements are skipped.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::set<std::string> stringSet(std::string_view key) const;
    // Entries whose value is not a number are skipped.
    std::optional<std::map<std::string, double>> numberMap(std::string_view key) const;

    void setStringSet(std::string_view key, const std::set<std::string>& values);
};

class MemoryDefaults final : public Defaults {
  public:
    std::optional<Json> value(std::string_view key) const override;
    void setValue(std::string_view key, Json value) override;
    void remove(std::string_view key) override;

  private:
    Json m_values = Json::object();
};

class JsonFileDefaults final : public Defaults {
  public:
    // The default location under $XDG_CONFIG_HOME or ~/.config.
    static std::string defaultPath();
    explicit JsonFileDefaults(std::string path);

    std::optional<Json> value(std::string_view key) const override;
    void setValue(std::string_view key, Json value) override;
    void remove(std::string_view key) override;
    void setValues(const Json& values) override;

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const { return m_lastWriteOk; }

  private:
    void write();

    std::string m_path;
    Json m_values = Json::object();
    bool m_lastWriteOk = true;
};

}  // namespace korvane
