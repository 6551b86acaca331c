#pragma once
// Path resolution for one full read of a log-based reader, at one status call per unchanged
// log: a plain absolute path (no ".", "..", "//" or trailing "/") to something that is not a
// link is its folder, resolved once per read, plus its name, and the lstat that showed it
// also gives the log's stamp; links, relative and odd paths take full resolution, so a
// retargeted link is noticed on every read. Results equal realpath(3)'s. Lives for one read,
// on the thread that runs the monitor.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileStamp.h"
#include "platform/Files.h"

namespace korvane {

// Full resolution of a path (realpath); a seam so tests can count the calls.
using ResolvePath = std::function<std::optional<std::string>(const std::string&)>;

class ScanPaths {
  public:
    struct File {
        std::string path;                // resolved
        std::optional<FileStamp> stamp;  // when the one lstat showed a regular file
    };

    explicit ScanPaths(const ResolvePath& resolve) : m_resolve(resolve) {}
    ScanPaths(const ScanPaths&) = delete;
    ScanPaths& operator=(const ScanPaths&) = delete;

    // `path` with links resolved; no value when it does not resolve.
    std::optional<File> file(const std::string& path);
    // A folder with links resolved, once per read.
    std::optional<std::string> folder(const std::string& path);
    // The entry `name` listed in `folder` (unresolved) as `type`: a link, or a type the
    // listing did not give, is resolved in full; anything else is the resolved folder plus
    // the name.
    std::optional<std::string> entry(const std::string& folder, std::string_view name,
                                     EntryType type);

  private:
    const ResolvePath& m_resolve;
    std::map<std::string, std::optional<std::string>, std::less<>> m_folders;
};

}  // namespace korvane
