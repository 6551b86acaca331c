/*
 * Keeps the last usable usage history in memory and rereads the file only when its stamp has
 * moved. refresh() looks at the pause and the change set first, then at the file, and stores
 * reading and stamp together at the end, so a failed step leaves neither behind.
 */
#include "usage/ClaudeHistoryCache.h"

#include <sys/stat.h>

#include "core/AgentEvent.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// The whole file through a handle that is still the file the stamp describes.
std::optional<std::string> readStamped(const std::string& path, const FileStamp& stamp) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::refuse, &st);
    if (!fd || static_cast<uint64_t>(st.st_ino) != stamp.inode ||
        static_cast<uint64_t>(st.st_size) != stamp.size)
        return std::nullopt;
    // Asking for one byte more than the stamp's size exposes a file that grew meanwhile: the
    // result is then too long and is refused, as is a shorter one.
    auto bytes = readAt(fd.get(), 0, static_cast<size_t>(stamp.size) + 1);
    if (!bytes || bytes->size() != stamp.size) return std::nullopt;
    return bytes;
}

// Whether no folder on the way to the file, below its base folder, is a symbolic link.
bool resolvesInPlace(const std::string& home, const std::string& path) {
    auto resolvedFile = resolvePath(path);
    auto resolvedBase = resolvePath(paths::base(home, paths::kClaudePlanHistory.base));
    return resolvedFile && resolvedBase &&
           *resolvedFile == paths::join(*resolvedBase, paths::kClaudePlanHistory.relative);
}

}  // namespace

void ClaudeHistoryCache::clear() {
    stamp.reset();
    latest.reset();
}

void ClaudeHistoryCache::refresh(const std::string& home, const std::set<std::string>& changed,
                                 const std::set<std::string>& paused, Date now) {
    if (paused.count(sources::kClaudeCode)) return clear();
    if (!changed.count(sources::kClaudeCode)) return;
    std::string path = paths::at(home, paths::kClaudePlanHistory);
    auto fresh = FileStamp::of(path);
    if (!fresh || fresh->size > ClaudeHistory::kMaxFile || !resolvesInPlace(home, path))
        return clear();
    if (fresh == stamp) return;
    auto bytes = readStamped(path, *fresh);
    if (!bytes) return clear();
    auto history = ClaudeHistory::parse(*bytes, now);
    // Clearing the stamp too lets a later refresh parse the same file again, which matters when
    // its newest sample still lies ahead of `now`.
    if (!history) return clear();
    latest = std::move(history);
    stamp = fresh;
}

}  // namespace korvane
