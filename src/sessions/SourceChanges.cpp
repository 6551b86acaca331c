/*
 * Turns changed file paths into work per source by testing each path against the places of the
 * path layout in order, until one place claims it. A claim can request a full read, name a single
 * log, mark usage as changed, or record nothing at all. A full read outranks single logs:
 * fromPaths and merge both drop a source's log list once the source is in `sources`. The cap on
 * changed logs is applied in merge alone, so a set straight from fromPaths can exceed it.
 */
#include "sessions/SourceChanges.h"

#include <string_view>

#include "core/AgentEvent.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// The last path component has a file-name extension ("x.json", not ".hidden" or "2025").
bool hasExtension(std::string_view path) {
    std::string_view last = lastComponent(path);
    auto dot = last.rfind('.');
    // A trailing dot counts as no extension, so logPath treats "notes." like a folder name.
    return dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
}

// Counts non-empty components, so doubled or trailing slashes add nothing: "/a//b/" gives 2 and ""
// gives 0.
size_t pieceCount(std::string_view rel) {
    size_t count = 0;
    bool inPiece = false;
    for (char c : rel) {
        if (c == '/') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++count;
        }
    }
    return count;
}

// A path without an extension is taken for a folder, whose logs may have changed unnamed, so the
// source is read fully. A file with some other extension is ignored.
void logPath(SourceChanges& changes, const std::string& path, const std::string& source) {
    if (path.ends_with(std::string(".").append(paths::kLogExtension))) {
        if (!changes.sources.count(source)) changes.files[source].insert(path);
    } else if (!hasExtension(path)) {
        changes.sources.insert(source);
    }
}

bool isStateDatabase(std::string_view rest) {
    static const std::string database = std::string(".").append(paths::kCodexStateExtension);
    return rest.starts_with(std::string("/").append(paths::kCodexStatePrefix)) &&
           (rest.ends_with(database) || rest.ends_with(database + "-wal") ||
            rest.ends_with(database + "-journal"));
}

// Applies the place's meaning to a changed path; false when the place does not decide it.
bool classify(SourceChanges& c, const std::string& path, const paths::Place& place,
              const std::string& location) {
    using paths::Meaning;
    const std::string source(place.source);
    const bool inside = isInside(path, location);
    // Empty when the path is the location itself, otherwise the remainder with its leading slash.
    const std::string_view rest =
        inside ? std::string_view(path).substr(location.size()) : std::string_view();
    switch (place.meaning) {
        case Meaning::tree:
            if (!inside) return false;
            c.sources.insert(source);
            return true;
        case Meaning::itself:
            if (path != location) return false;
            c.sources.insert(source);
            return true;
        case Meaning::below:
            if (!inside || rest.empty()) return false;
            c.sources.insert(source);
            return true;
        case Meaning::database:
            // A "-shm" file is not matched, so this place requests no read for it.
            if (path != location && path != location + "-wal" && path != location + "-journal")
                return false;
            c.sources.insert(source);
            return true;
        case Meaning::stateDatabases:
            if (path != location && !(inside && isStateDatabase(rest))) return false;
            c.sources.insert(source);
            return true;
        case Meaning::logs:
            if (!inside) return false;
            logPath(c, path, source);
            // Claimed even when logPath recorded nothing, so later places never see the path.
            return true;
        case Meaning::projectLogs: {
            if (!inside) return false;
            size_t pieces = pieceCount(rest);
            // The location or an entry directly in it means a full read; "/project/log" has 2
            // pieces and goes to logPath; anything deeper is claimed but ignored.
            if (pieces <= 1)
                c.sources.insert(source);
            else if (pieces == 2)
                logPath(c, path, source);
            return true;
        }
        case Meaning::documents:
            if (path == location) {
                c.sources.insert(source);
                return true;
            }
            for (std::string_view document : paths::kKimiDocuments) {
                if (path == paths::join(location, document) + ".json") {
                    c.sources.insert(source);
                    return true;
                }
            }
            return false;
        case Meaning::usageOf:
            if (path != location) return false;
            c.usage.insert(source);
            return true;
        case Meaning::usageFiles: {
            // A change to the folder itself does not tell which usage file changed, so every
            // built-in source is marked.
            if (path == location) {
                c.usage = AgentEvent::builtInSources();
                return true;
            }
            if (!inside || !rest.ends_with(".json")) return false;
            // Drops the leading slash and the 5 characters of ".json": "/abc.json" has 9
            // characters, so 3 are kept, "abc".
            std::string name(rest.substr(1, rest.size() - 6));
            if (AgentEvent::isBuiltIn(name)) c.usage.insert(name);
            return true;
        }
    }
    return false;
}

}  // namespace

SourceChanges SourceChanges::fromPaths(const std::vector<std::string>& paths,
                                       const std::string& home) {
    SourceChanges changes;
    const auto& places = paths::layout();
    // Resolved once per batch; entry i belongs to places[i].
    std::vector<std::string> locations;
    locations.reserve(places.size());
    for (const auto& place : places)
        locations.push_back(paths::at(home, place.location));
    for (const auto& path : paths) {
        for (size_t i = 0; i < places.size(); ++i)
            if (classify(changes, path, places[i], locations[i])) break;
    }
    // A log may have been listed before a later path asked for its source's full read, which the
    // check in logPath cannot catch.
    for (const auto& source : changes.sources)
        changes.files.erase(source);
    return changes;
}

SourceChanges SourceChanges::all() {
    SourceChanges changes;
    changes.sources = AgentEvent::builtInSources();
    changes.usage = AgentEvent::builtInSources();
    return changes;
}

void SourceChanges::merge(const SourceChanges& other) {
    sources.insert(other.sources.begin(), other.sources.end());
    usage.insert(other.usage.begin(), other.usage.end());
    for (const auto& [source, set] : other.files)
        files[source].insert(set.begin(), set.end());
    // The unions can break the invariant or pass the cap, so both are settled here. Batches of 40
    // and 30 distinct logs make 70, over 64, and become a full read; exactly 64 stay listed.
    for (auto it = files.begin(); it != files.end();) {
        if (sources.count(it->first)) {
            it = files.erase(it);
        } else if (it->second.size() > kMaxFiles) {
            sources.insert(it->first);
            it = files.erase(it);
        } else {
            ++it;
        }
    }
}

// `names` must not be this object's own `sources` or `usage`, since it is walked while they are
// erased from.
void SourceChanges::exclude(const std::set<std::string>& names) {
    for (const auto& name : names) {
        sources.erase(name);
        usage.erase(name);
        files.erase(name);
    }
}

}  // namespace korvane
