#pragma once
// Identifies the current content of one regular file cheaply: inode, size, modification and
// status-change time, taken with lstat so a symbolic link is never followed. Readers keep
// the stamp of what they last read and re-read only when a fresh stamp differs.

#include <cstdint>
#include <optional>
#include <string>

#include "core/Date.h"

struct stat;

namespace korvane {

struct FileStamp {
    uint64_t inode = 0;
    uint64_t size = 0;
    Date date = 0;        // modification time
    Date changeTime = 0;  // status-change time
    bool operator==(const FileStamp&) const = default;

    // No value for a missing path, a folder, a link or anything but a regular file.
    static std::optional<FileStamp> of(const std::string& path);
    // The stamp from an lstat already made; no value unless it shows a regular file.
    static std::optional<FileStamp> fromStatus(const struct stat& st);
};

}  // namespace korvane
