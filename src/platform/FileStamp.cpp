/*
 * Builds the stamp from a single lstat result, so its fields come from one status call.
 */
#include "platform/FileStamp.h"

#include <sys/stat.h>

namespace korvane {

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return fromStatus(st);
}

std::optional<FileStamp> FileStamp::fromStatus(const struct stat& st) {
    // lstat describes a link itself, not its target, so links fail this test just as folders do.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                     dateFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                     dateFromTimespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)};
}

}  // namespace korvane
