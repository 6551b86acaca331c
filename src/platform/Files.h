#pragma once
// File access shared by every module: a move-only descriptor, bounded reads of regular files
// opened so that a FIFO or device never blocks, atomic replacement, and directory listings in
// name order. Failures are values; every call loop handles EINTR.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int m_fd = -1;
};

enum class Links { follow, refuse };

// Opens O_RDONLY|O_CLOEXEC|O_NONBLOCK (plus O_NOFOLLOW when links are refused) and checks
// with fstat that the handle is a regular file. `st` receives the handle's status.
Fd openRegularFile(const std::string& path, Links links = Links::follow, struct stat* st = nullptr);

// Reads up to `limit` + 1 bytes of a regular file: a result longer than `limit` tells the
// caller the file is over its limit. No value when it cannot be opened as a regular file.
std::optional<std::string> readRegularFile(const std::string& path, size_t limit,
                                           Links links = Links::follow);

// pread until `length` bytes or end of file; no value on a read error.
std::optional<std::string> readAt(int fd, uint64_t offset, size_t length);
// The same into a reused buffer, sized `length` + `padding` bytes: the count read is at its
// start (so parsers that read past the end stay inside it).
std::optional<size_t> readAtInto(int fd, uint64_t offset, size_t length, std::string& out,
                                 size_t padding);

// Writes every byte, waiting on a non-blocking descriptor when it is full; false on any other
// error (a closed pipe included: callers ignore or block SIGPIPE).
bool writeAll(int fd, std::string_view bytes);

// Writes to a temporary file beside `path`, fsyncs, sets `mode`, renames into place.
bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// mkdir -p; new folders get `mode`. True when the folder exists afterwards.
bool makeDirectories(const std::string& path, mode_t mode);

// Entry names of a folder (without "." and ".."), sorted by name; no value when it cannot
// be listed, with the errno in `error` when given.
std::optional<std::vector<std::string>> listDirectory(const std::string& path,
                                                      int* error = nullptr);

// What a listing says an entry is, without a status call; `unknown` where the file system
// does not say (callers then ask with stat).
enum class EntryType { file, directory, link, other, unknown };
struct DirectoryEntry {
    std::string name;
    EntryType type = EntryType::unknown;
};
// As `listDirectory`, with each entry's type from the listing.
std::optional<std::vector<DirectoryEntry>> listDirectoryEntries(const std::string& path,
                                                                int* error = nullptr);

// realpath(3); no value when the path does not resolve.
std::optional<std::string> resolvePath(const std::string& path);
// Whether `path` equals `root` or lies below it, compared as text: resolve both first where
// links matter. Works on relative paths alike ("a/b" is inside "a", "ab" is not).
bool isInside(std::string_view path, std::string_view root);
// The text after the last "/" (the whole path when it has none).
std::string_view lastComponent(std::string_view path);
// The text after the last dot of the last component ("" for ".hidden" or "name").
std::string_view extensionOf(std::string_view path);

// The rule for files of agents' folders: resolve the path, check that it lies strictly below
// `root` (a folder already resolved), then open the resolved path without following links,
// so a link swapped in after the check is refused.
// The path with links resolved when that lies strictly below `root`; no value otherwise.
std::optional<std::string> resolveInside(const std::string& path, const std::string& root);
// The regular file at `path` when it resolves strictly below `root`, opened as
// `openRegularFile` does with links refused; `st` receives the handle's status.
Fd openInside(const std::string& path, const std::string& root, struct stat* st = nullptr);

}  // namespace korvane
