#pragma once
// The disk-reading worker's cache of the usage snapshot files. A file is read again only when
// a change set names its source and its stamp differs; every problem with a file keeps what
// the cache had, except a file that is gone or no regular file, which drops its source.
// Plain value owned by the disk-reading worker; one read at a time, no lock.

#include <map>
#include <set>
#include <string>

#include "platform/FileStamp.h"
#include "usage/UsageSnapshot.h"

namespace korvane {

struct UsageCache {
    // Snapshot files above this many bytes are not read.
    static constexpr uint64_t kMaxFile = 1048576;

    // Invariant: a source has a stamp exactly when it has a value.
    std::map<std::string, FileStamp> stamps;
    std::map<std::string, UsageSnapshot> values;

    // Forgets the paused sources, re-reads the files of the changed built-in sources that are
    // not paused, and returns every value held afterwards.
    std::map<std::string, UsageSnapshot> read(const std::string& home,
                                              const std::set<std::string>& changed,
                                              const std::set<std::string>& paused);

  private:
    void forget(const std::string& source);
    void reload(const std::string& home, const std::string& source);
};

}  // namespace korvane
