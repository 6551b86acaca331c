#pragma once
// One source's quota windows, context use and model at one moment. The "statusline" and
// "usage" command-line modes parse Claude Code's status-line JSON into a snapshot and save it
// as "<source>.json" in the app's usage folder (`paths::kUsage`); the running app reads those
// files back through UsageCache. Plain value; parse and save run in the short-lived
// command-line process, decoding on the disk-reading worker.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Expected.h"
#include "core/WindowLimit.h"

namespace korvane {

struct UsageSnapshot {
    std::string source;
    Date date = 0;
    std::vector<WindowLimit> quota;  // in the order the producer found them
    std::optional<ContextUsage> context;
    std::string model;  // empty when unknown

    bool operator==(const UsageSnapshot&) const = default;

    // Status-line input above this many bytes is refused before parsing.
    static constexpr size_t kMaxStatusLine = 524288;

    // Reads a status-line document ("rate_limits", "context_window", "model") into a snapshot
    // dated `now`. No value for a source outside the built-in sources, input over
    // kMaxStatusLine, anything but a JSON object, or a document with neither a valid window
    // nor a context.
    static std::optional<UsageSnapshot> parse(std::string_view bytes, const std::string& source,
                                              Date now);

    enum class SaveFailure { folder, encoding, write };
    // Writes the snapshot file atomically under `home`, creating the folder with mode 0700.
    // A source outside the built-in sources writes nothing and succeeds: only built-in names
    // ever name a file.
    Expected<void, SaveFailure> save(const std::string& home) const;

    // The snapshot file form: compact JSON, dates as seconds since 2001. No value when a
    // number is not finite (JSON cannot carry it back).
    std::optional<std::string> encode() const;
    // Requires "source", "date", "quota" and "model"; "context" may be missing or null.
    static std::optional<UsageSnapshot> decode(std::string_view bytes);

    // The usage folder (`paths::kUsage`) + "/" + source + ".json".
    static std::string filePath(const std::string& home, const std::string& source);
};

}  // namespace korvane
