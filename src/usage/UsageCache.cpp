#include "usage/UsageCache.h"

#include <sys/stat.h>

#include "core/AgentEvent.h"
#include "platform/Files.h"

namespace korvane {
namespace {

// The whole file, read through a handle that is still the file the stamp describes; a file
// replaced or rewritten since the stamp was taken counts as unreadable this time (its change
// brings another read).
std::optional<std::string> readStamped(const std::string& path, const FileStamp& stamp) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::refuse, &st);
    if (!fd) return std::nullopt;
    if (static_cast<uint64_t>(st.st_ino) != stamp.inode ||
        static_cast<uint64_t>(st.st_size) != stamp.size)
        return std::nullopt;
    auto bytes = readAt(fd.get(), 0, static_cast<size_t>(stamp.size) + 1);
    if (!bytes || bytes->size() != stamp.size) return std::nullopt;
    return bytes;
}

}  // namespace

void UsageCache::forget(const std::string& source) {
    stamps.erase(source);
    values.erase(source);
}

void UsageCache::reload(const std::string& home, const std::string& source) {
    std::string path = UsageSnapshot::filePath(home, source);
    auto stamp = FileStamp::of(path);
    if (!stamp) return forget(source);
    if (auto it = stamps.find(source); it != stamps.end() && it->second == *stamp) return;
    if (stamp->size > kMaxFile) return;
    auto bytes = readStamped(path, *stamp);
    if (!bytes) return;
    auto snapshot = UsageSnapshot::decode(*bytes);
    if (!snapshot || snapshot->source != source) return;
    stamps[source] = *stamp;
    values[source] = std::move(*snapshot);
}

std::map<std::string, UsageSnapshot> UsageCache::read(const std::string& home,
                                                      const std::set<std::string>& changed,
                                                      const std::set<std::string>& paused) {
    for (const std::string& source : paused)
        forget(source);
    for (const std::string& source : changed)
        if (AgentEvent::isBuiltIn(source) && !paused.count(source)) reload(home, source);
    return values;
}

}  // namespace korvane
