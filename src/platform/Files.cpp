/*
 * Wraps POSIX file calls so that failures come back as empty values or false, and descriptors
 * close themselves through Fd. Reads by path go through openRegularFile, which checks the opened
 * handle rather than the name. The functions confined to a root build on each other: openInside
 * calls resolveInside, which resolves links first and then compares text with isInside. Replacing
 * a file goes through a temporary one, so a reader of the path sees the old content or the new,
 * not a mixture.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace korvane {

void Fd::reset(int fd) {
    // Closes the descriptor held so far; after release() the field is -1 and there is nothing to
    // close.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

Fd openRegularFile(const std::string& path, Links links, struct stat* st) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. O_NOFOLLOW concerns the last
    // component only; links in earlier folders are still followed.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::refuse ? O_NOFOLLOW : 0);
    int raw;
    do {
        raw = ::open(path.c_str(), flags);
    } while (raw < 0 && errno == EINTR);
    Fd fd(raw);
    if (!fd) return fd;
    struct stat local {};
    struct stat* out = st ? st : &local;
    if (fstat(fd.get(), out) != 0 || !S_ISREG(out->st_mode)) return Fd();
    return fd;
}

std::optional<std::string> readAt(int fd, uint64_t offset, size_t length) {
    std::string out;
    auto got = readAtInto(fd, offset, length, out, 0);
    if (!got) return std::nullopt;
    out.resize(*got);
    return out;
}

std::optional<size_t> readAtInto(int fd, uint64_t offset, size_t length, std::string& out,
                                 size_t padding) {
    // The buffer keeps this full size even after a short read, so the returned count, not
    // out.size(), tells how many bytes are valid.
    out.resize(length + padding);
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t limit, Links links) {
    Fd fd = openRegularFile(path, links);
    if (!fd) return std::nullopt;
    std::string out;
    char buffer[65536];
    while (out.size() <= limit) {
        // The extra byte reveals a file over the limit. With a limit of 100000 and a first read of
        // 65536 bytes, the next asks for at most 34465.
        size_t want = std::min(sizeof buffer, limit + 1 - out.size());
        ssize_t n = ::read(fd.get(), buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // An interrupted wait just leads to another write attempt, which polls again if the
            // descriptor is still full.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::random_device random;
    std::string temp = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(random());
    int raw;
    do {
        // O_EXCL makes the open fail if the name already exists, so an existing file is not
        // overwritten.
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (raw < 0 && errno == EINTR);
    Fd fd(raw);
    if (!fd) return false;
    // The umask may have removed bits from the mode given to open; fchmod sets them exactly.
    bool ok = fchmod(fd.get(), mode) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The data must be flushed before the rename, or a crash could leave the final name on
    // incomplete content.
    ok = ok && fsync(fd.get()) == 0;
    fd.reset();
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

bool makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    // Creates each prefix from the top down: "/a/b" gives "/a" at i = 2 and "/a/b" at i = 4.
    // Starting at 1 skips the empty prefix before a leading slash.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST is also what mkdir reports for a plain file of that name, so the result has to be
    // checked as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<DirectoryEntry>> listDirectoryEntries(const std::string& path,
                                                                int* error) {
    DIR* dir;
    do {
        dir = ::opendir(path.c_str());
    } while (!dir && errno == EINTR);
    if (!dir) {
        // errno is saved right here, before another call can change it.
        if (error) *error = errno;
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::other;
        switch (entry->d_type) {
            case DT_REG:
                type = EntryType::file;
                break;
            case DT_DIR:
                type = EntryType::directory;
                break;
            case DT_LNK:
                type = EntryType::link;
                break;
            case DT_UNKNOWN:
                type = EntryType::unknown;
                break;
            default:
                break;
        }
        entries.push_back({std::string(name), type});
    }
    ::closedir(dir);
    // readdir promises no order; comparing the names as bytes makes listings repeatable and
    // independent of the locale.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::vector<std::string>> listDirectory(const std::string& path, int* error) {
    auto entries = listDirectoryEntries(path, error);
    if (!entries) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(entries->size());
    for (auto& entry : *entries)
        names.push_back(std::move(entry.name));
    return names;
}

std::optional<std::string> resolvePath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    // realpath allocated this buffer with malloc because it was given a null one, so it is freed
    // here after the copy.
    std::free(resolved);
    return out;
}

bool isInside(std::string_view path, std::string_view root) {
    if (path == root) return true;
    // The root folder already ends in its slash, so the test below would look for a second one and
    // reject "/a".
    if (root == "/") return path.starts_with('/');
    // The slash check stops a sibling with a longer name: "/a/bc" starts with "/a/b" but has "c"
    // at index 4.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view extensionOf(std::string_view path) {
    std::string_view name = lastComponent(path);
    auto dot = name.rfind('.');
    // Only the last component is searched, so "dir.d/name" has no extension, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::optional<std::string> resolveInside(const std::string& path, const std::string& root) {
    auto resolved = resolvePath(path);
    // Only the path is resolved here; the root is compared as given, so a root that still contains
    // links would not match. The root itself is refused.
    if (!resolved || *resolved == root || !isInside(*resolved, root)) return std::nullopt;
    return resolved;
}

Fd openInside(const std::string& path, const std::string& root, struct stat* st) {
    auto resolved = resolveInside(path, root);
    if (!resolved) return Fd();
    return openRegularFile(*resolved, Links::refuse, st);
}

}  // namespace korvane
