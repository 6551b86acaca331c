/*
 * Resolves log and folder paths while calling the full resolver as rarely as the path's shape
 * allows. Folder results, including failures, collect in one map that file() and entry() both draw
 * on, so siblings share a single resolution of their parent. Whatever cannot take the short way
 * falls back to m_resolve.
 */
#include "sessions/readers/ScanPaths.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/Paths.h"

namespace korvane {
namespace {

// Whether realpath of the path is its folder's plus its last component once that component
// is known not to be a link.
bool isPlain(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.back() == '/') return false;
    size_t at = 1;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(at, slash - at);
        // An empty part means "//"; like "." and "..", it would make the text differ from the
        // resolved name. In "/a//b" the second part is empty, so the path is refused.
        if (part.empty() || part == "." || part == "..") return false;
        at = slash + 1;
    }
    return true;
}

std::string below(const std::string& folder, std::string_view name) {
    // The root folder contributes nothing, so "/" and "x" give "/x" and not "//x".
    std::string out = folder == "/" ? std::string() : folder;
    out += '/';
    out += name;
    return out;
}

}  // namespace

std::optional<std::string> ScanPaths::folder(const std::string& path) {
    auto it = m_folders.find(path);
    if (it == m_folders.end()) it = m_folders.emplace(path, m_resolve(path)).first;
    return it->second;
}

std::optional<ScanPaths::File> ScanPaths::file(const std::string& path) {
    if (isPlain(path)) {
        struct stat st {};
        int rc;
        do {
            rc = ::lstat(path.c_str(), &st);
        } while (rc != 0 && errno == EINTR);
        // A link, or a failed lstat, leaves this branch: parent plus name would not show where a
        // link leads.
        if (rc == 0 && !S_ISLNK(st.st_mode)) {
            size_t slash = path.rfind('/');
            auto resolved = folder(slash == 0 ? std::string("/") : path.substr(0, slash));
            if (resolved)
                return File{below(*resolved, std::string_view(path).substr(slash + 1)),
                            FileStamp::fromStatus(st)};
        }
    }
    auto resolved = m_resolve(path);
    if (!resolved) return std::nullopt;
    return File{std::move(*resolved), std::nullopt};
}

std::optional<std::string> ScanPaths::entry(const std::string& folderPath, std::string_view name,
                                            EntryType type) {
    const std::string path = paths::join(folderPath, name);
    std::optional<std::string> resolved;
    if (type == EntryType::link || type == EntryType::unknown) {
        resolved = m_resolve(path);
    } else if (auto parent = folder(folderPath)) {
        resolved = below(*parent, name);
    } else {
        resolved = m_resolve(path);
    }
    // A folder resolved here is not resolved again for its own entries.
    if (type != EntryType::file && type != EntryType::other) m_folders.emplace(path, resolved);
    return resolved;
}

}  // namespace korvane
