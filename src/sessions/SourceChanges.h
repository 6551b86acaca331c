#pragma once
// What the next read has to do: sources to read fully, sources whose usage files changed,
// and the session logs that changed per source. Built from raw event paths by the watcher,
// merged by the controller while a read is pending, consumed by the disk reader.
// Invariant: no source is both in `sources` and a key of `files`.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvane {

struct SourceChanges {
    std::set<std::string> sources;
    std::set<std::string> usage;
    std::map<std::string, std::set<std::string>> files;

    // A source with more changed files than this is read fully instead.
    static constexpr size_t kMaxFiles = 64;

    // Classifies absolute paths under `home`; paths outside every rule are ignored.
    static SourceChanges fromPaths(const std::vector<std::string>& paths, const std::string& home);
    // Every built-in source in `sources` and `usage`, no files: read everything.
    static SourceChanges all();

    bool empty() const { return sources.empty() && usage.empty() && files.empty(); }
    void merge(const SourceChanges& other);
    void exclude(const std::set<std::string>& names);
    bool operator==(const SourceChanges&) const = default;
};

}  // namespace korvane
