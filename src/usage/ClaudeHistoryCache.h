#pragma once
// The disk-reading worker's cache of Claude Desktop's plan-usage history. The file is read
// again only when the change set names "Claude Code" among its usage sources and the file's
// stamp differs; every problem with the file (gone, too large, behind a symbolic link,
// unreadable, unusable) forgets the reading, and so does pausing "Claude Code". Plain value
// owned by the disk-reading worker; one read at a time, no lock.

#include <optional>
#include <set>
#include <string>

#include "core/Date.h"
#include "platform/FileStamp.h"
#include "usage/ClaudeHistory.h"

namespace korvane {

struct ClaudeHistoryCache {
    std::optional<FileStamp> stamp;  // of the file that produced `latest`
    std::optional<ClaudeHistory> latest;

    // Runs at the start of every read with the change set's usage sources and the paused
    // sources; `now` judges the age of the newest sample.
    void refresh(const std::string& home, const std::set<std::string>& changed,
                 const std::set<std::string>& paused, Date now);
    void clear();

    bool operator==(const ClaudeHistoryCache&) const = default;
};

}  // namespace korvane
