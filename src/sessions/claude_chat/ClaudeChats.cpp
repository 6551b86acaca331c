/*
 * Finds the blob that holds the chat index and keeps its sessions between calls. `read` locates
 * the folder, `walk` stamps the files two levels below it, and `examine` opens changed ones,
 * newest first, until one turns out to be the index. `m_stamps`, `m_selected` and `m_rows`
 * describe the last successful read; a failure on the way leaves all three alone, so the next call
 * starts from the same state.
 */
#include "sessions/claude_chat/ClaudeChats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/claude_chat/ClaudeChatBlob.h"
#include "sessions/claude_chat/ClaudeChatIndex.h"

namespace korvane {

// What `walk` saw of a file. `examine` compares the opened file with it, since the path may lead
// to another file by then; the device is kept because inode numbers are unique only within one.
struct ClaudeChats::Candidate {
    std::string path;
    FileStamp stamp;
    dev_t device = 0;
};

namespace {

struct Entry {
    std::string path;
    struct stat status;
};

bool isBlobName(std::string_view name) {
    if (name.empty() || name.size() > ClaudeChats::kMaxNameLength) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// The accepted entries of a folder with their lstat status, taken once per entry so the
// walk needs no second look. Entries that cannot be examined or are links are left out.
// Hidden names never pass the name rule.
std::optional<std::vector<Entry>> entries(const std::string& folder, int* error) {
    auto names = listDirectory(folder, error);
    if (!names) return std::nullopt;
    std::vector<Entry> out;
    out.reserve(names->size());
    for (const std::string& name : *names) {
        if (!isBlobName(name)) continue;
        Entry entry{paths::join(folder, name), {}};
        if (::lstat(entry.path.c_str(), &entry.status) != 0 || S_ISLNK(entry.status.st_mode))
            continue;
        out.push_back(std::move(entry));
    }
    return out;
}

// Has to agree with what `FileStamp::of` yields for an untouched file, or `examine` would report
// each index as busy. The last field, the change time, moves even when a file's modification time
// is set back.
FileStamp stampOf(const struct stat& st) {
    return FileStamp{static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                     dateFromTimespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec),
                     dateFromTimespec(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)};
}

// After a path failed to resolve: no value when nothing exists there, else `unavailable`.
Expected<std::optional<std::string>, MonitorFailure> unresolved(const std::string& path) {
    // `stat` follows links, so a link to nothing counts as absent too. Other errors, such as a
    // folder without search permission, are failures, so that they are not taken for an empty
    // list.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return std::optional<std::string>();
    return fail(MonitorFailure::unavailable);
}

// The blob folder under the resolved home: its path, no value when nothing exists there.
Expected<std::optional<std::string>, MonitorFailure> blobFolder(const std::string& home) {
    // The base is resolved first, so links up to there are allowed; the comparison below then
    // concerns only the relative part.
    const std::string base = paths::base(home, paths::kClaudeChatBlobs.base);
    auto resolvedBase = resolvePath(base);
    if (!resolvedBase) return unresolved(base);
    const std::string folder = paths::join(*resolvedBase, paths::kClaudeChatBlobs.relative);
    auto resolved = resolvePath(folder);
    if (!resolved) return unresolved(folder);
    // The folder must neither be nor lie behind a symbolic link.
    if (*resolved != folder) return fail(MonitorFailure::unavailable);
    return std::optional<std::string>(folder);
}

}  // namespace

Expected<std::vector<std::string>, MonitorFailure> ClaudeChats::children(
    const std::string& folder) {
    auto found = entries(folder, nullptr);
    if (!found) return fail(MonitorFailure::unavailable);
    std::vector<std::string> out;
    out.reserve(found->size());
    for (Entry& entry : *found)
        out.push_back(std::move(entry.path));
    return out;
}

Expected<std::vector<ClaudeChats::Candidate>, MonitorFailure> ClaudeChats::walk(
    const std::string& folder) const {
    std::vector<Candidate> out;
    // Lists a folder below the top; one that vanished since its parent was listed is skipped.
    auto below = [](const std::string& path) -> Expected<std::vector<Entry>, MonitorFailure> {
        int error = 0;
        auto found = entries(path, &error);
        if (found) return std::move(*found);
        if (error == ENOENT) return std::vector<Entry>();
        return fail(MonitorFailure::unavailable);
    };
    // Unlike a folder further down, a top folder that has vanished is a failure here: `blobFolder`
    // has only just resolved it.
    auto top = entries(folder, nullptr);
    if (!top) return fail(MonitorFailure::unavailable);
    for (const Entry& first : *top) {
        if (!S_ISDIR(first.status.st_mode)) continue;
        auto seconds = below(first.path);
        if (!seconds) return fail(seconds.error());
        for (const Entry& second : *seconds) {
            if (!S_ISDIR(second.status.st_mode)) continue;
            auto files = below(second.path);
            if (!files) return fail(files.error());
            for (Entry& file : *files) {
                const struct stat& st = file.status;
                if (!S_ISREG(st.st_mode) || st.st_size <= 0 ||
                    static_cast<uint64_t>(st.st_size) > ClaudeChatBlob::kMaxBytes)
                    continue;
                out.push_back({std::move(file.path), stampOf(st), st.st_dev});
            }
        }
    }
    return out;
}

Expected<std::optional<ClaudeChats::Sessions>, MonitorFailure> ClaudeChats::examine(
    const Candidate& candidate) const {
    // A failed open that sets no errno would otherwise show an old ENOENT and pass for a deleted
    // file.
    errno = 0;
    struct stat st {};
    Fd fd = openRegularFile(candidate.path, Links::refuse, &st);
    if (!fd) {
        // Claude Desktop deletes blobs freely: one gone since the walk is simply not a
        // candidate any more.
        if (errno == ENOENT) return std::optional<Sessions>();
        return fail(MonitorFailure::busy);
    }
    if (st.st_ino != candidate.stamp.inode || st.st_dev != candidate.device)
        return fail(MonitorFailure::busy);

    auto head = readAt(fd.get(), 0, kRecognitionRead);
    if (!head) return fail(MonitorFailure::unavailable);
    // A start that does not decode means "not the index" and is no failure, so one odd or
    // half-written blob does not block the others.
    auto prefix = ClaudeChatBlob::decode(*head, ClaudeChatBlob::kRecognitionPrefix);
    if (!prefix || !ClaudeChatIndex::isIndex(*prefix)) return std::optional<Sessions>();

    // One byte more than the walk saw tells a file that grew since.
    auto whole = readAt(fd.get(), 0, candidate.stamp.size + 1);
    if (!whole) return fail(MonitorFailure::unavailable);
    // For a walked size of 1000, 1001 bytes are asked for: 1000 back is right, 1001 means grown,
    // 999 means cut short.
    if (whole->empty() || whole->size() != candidate.stamp.size) return fail(MonitorFailure::busy);
    // Catches what the size cannot show: a rewrite of equal length during the read, or a new file
    // under the same path.
    if (FileStamp::of(candidate.path) != candidate.stamp) return fail(MonitorFailure::busy);
    fd.reset();

    auto value = ClaudeChatBlob::decode(*whole);
    if (!value) return fail(value.error());
    // `value` owns its bytes, so the raw ones can go before parsing; each copy may take up to 8
    // MiB.
    whole.reset();
    auto sessions = ClaudeChatIndex::parse(*value);
    if (!sessions) return fail(sessions.error());
    return std::optional<Sessions>(std::move(*sessions));
}

Expected<ClaudeChats::Sessions, MonitorFailure> ClaudeChats::read(const std::string& home) {
    auto folder = blobFolder(home);
    if (!folder) return fail(folder.error());
    if (!*folder) {
        reset();
        return Sessions();
    }
    auto candidates = walk(**folder);
    if (!candidates) return fail(candidates.error());

    std::map<std::string, FileStamp> stamps;
    for (const Candidate& c : *candidates)
        stamps.emplace(c.path, c.stamp);
    // The maps hold paths and stamps, so an added, changed or deleted file makes them differ.
    // Equal maps need no file opened.
    if (stamps == m_stamps) return m_rows;
    if (m_afterWalk) m_afterWalk();

    // Newest first; equal times by path so equal folders read alike.
    std::sort(candidates->begin(), candidates->end(), [](const Candidate& a, const Candidate& b) {
        if (a.stamp.date != b.stamp.date) return a.stamp.date > b.stamp.date;
        return a.path < b.path;
    });
    for (const Candidate& candidate : *candidates) {
        auto previous = m_stamps.find(candidate.path);
        if (previous != m_stamps.end() && previous->second == candidate.stamp) {
            if (m_selected == candidate.path) {
                m_stamps = std::move(stamps);
                return m_rows;
            }
            continue;
        }
        auto found = examine(candidate);
        // Nothing has been stored yet, so the next call finds the same differences and tries
        // again.
        if (!found) return fail(found.error());
        if (*found) {
            m_rows = std::move(**found);
            m_selected = candidate.path;
            m_stamps = std::move(stamps);
            return m_rows;
        }
    }
    // The stamps are stored even without an index, so an unchanged folder answers with no rows at
    // once next time.
    m_selected.reset();
    m_rows.clear();
    m_stamps = std::move(stamps);
    return Sessions();
}

// With no stamps left, the next read treats each file it finds as changed, even if the folder
// comes back just as it was.
void ClaudeChats::reset() {
    m_stamps.clear();
    m_selected.reset();
    m_rows.clear();
}

}  // namespace korvane
