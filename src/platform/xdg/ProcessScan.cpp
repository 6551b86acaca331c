/*
 * Walks the numeric folders of a proc tree and collects one name for each process whose folder
 * belongs to the wanted user. The name comes from the first of three readers that yields one: the
 * exe link, the command line, then comm. A process may exit between the listing and a read, so a
 * failure just moves on to the next reader or the next entry.
 */
#include "platform/xdg/ProcessScan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {

namespace {

constexpr size_t kCmdlineLimit = 65536;

bool allDigits(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string basename(std::string_view path) {
    return std::string(lastComponent(path));
}

std::optional<std::string> fromExe(const std::string& dir) {
    std::string target(4096, '\0');
    ssize_t n = ::readlink(paths::join(dir, "exe").c_str(), target.data(), target.size());
    // readlink does not report truncation, so a result that fills the whole buffer may be cut and
    // counts as unreadable. It adds no terminator either, so n sets the length.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    // A replaced binary reads "/path/name (deleted)".
    static constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
        target.resize(target.size() - kDeleted.size());
    std::string name = basename(target);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> fromCmdline(const std::string& dir) {
    // /proc files report size 0, so read them without the regular-file size check.
    auto bytes = readRegularFile(paths::join(dir, "cmdline"), kCmdlineLimit);
    if (!bytes || bytes->empty()) return std::nullopt;
    // The arguments are separated by NUL bytes, so the C string ends with the first one:
    // "/usr/bin/foo\0--bar" gives "/usr/bin/foo", then "foo".
    std::string first(bytes->c_str());
    std::string name = basename(first);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> fromComm(const std::string& dir) {
    auto bytes = readRegularFile(paths::join(dir, "comm"), 256);
    if (!bytes) return std::nullopt;
    std::string name = *bytes;
    // The kernel ends comm with a line feed, which would keep the name from matching an executable
    // name.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
        name.pop_back();
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

std::set<std::string> ProcessScan::executables() const {
    std::set<std::string> names;
    auto entries = listDirectory(procRoot);
    if (!entries) return names;
    for (const auto& entry : *entries) {
        if (!allDigits(entry)) continue;
        std::string dir = paths::join(procRoot, entry);
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) continue;
        auto name = fromExe(dir);
        if (!name) name = fromCmdline(dir);
        if (!name) name = fromComm(dir);
        if (name) names.insert(std::move(*name));
    }
    return names;
}

}  // namespace korvane
