#include "sessions/LocalMonitor.h"

#include <sys/stat.h>
#include <cerrno>

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"
#include "sessions/claude_chat/ClaudeChats.h"
#include "sessions/readers/DesktopSessions.h"
#include "sessions/readers/HarnessLog.h"
#include "sessions/readers/KimiCache.h"
#include "sessions/readers/OpenCode.h"

namespace korvane {
namespace {

// Readers of these sources keep per-log entries in the monitor's cache.
bool usesLogCache(const std::string& source) {
    return source == sources::kCodex || source == sources::kClaudeCode ||
           source == sources::kHarness;
}

constexpr double kIdleAfter = 3600;
constexpr double kFirstDelay = 2;
constexpr double kLongestDelay = 30;

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text after the last dot of the last component ("" for ".hidden" or "name").
std::string extensionOf(const std::string& path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The folder with links resolved, followed by "/"; unresolved when it does not exist.
std::string resolvedPrefix(const std::string& folder) {
    return resolvePath(folder).value_or(folder) + "/";
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AgentEvent emptySeed(const std::string& source, const std::string& session) {
    AgentEvent seed;
    seed.source = source;
    seed.session = session;
    seed.date = kDistantPast;
    seed.phase = Phase::idle;
    return seed;
}

}  // namespace

LocalMonitor::LocalMonitor(std::string home) : m_home(std::move(home)) {
    m_readers[sources::kClaudeChat] = std::make_unique<ClaudeChats>();
    m_readers[sources::kOpenCode] = std::make_unique<OpenCode>();
    m_readers[sources::kMiniMax] = std::make_unique<DesktopSessions::MiniMaxReader>();
    m_readers[sources::kKimi] = std::make_unique<DesktopSessions::KimiCache>();
}

void LocalMonitor::setReader(const std::string& source, std::unique_ptr<SourceReader> reader) {
    m_readers[source] = std::move(reader);
}

bool LocalMonitor::namesInOrder(const std::string& a, const std::string& b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            std::string_view x(a.data() + si, ei - si), y(b.data() + sj, ej - sj);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::string LocalMonitor::threadQuery(const std::vector<std::string>& columns) {
    static const char* const kWanted[] = {"id",     "rollout_path", "title",
                                          "name",   "cwd",          "git_branch",
                                          "source", "model",        "attached_thread_parent_id"};
    std::set<std::string> present(columns.begin(), columns.end());
    std::string list;
    for (const char* name : kWanted) {
        if (!present.count(name)) continue;
        if (!list.empty()) list += ", ";
        list += name;
    }
    std::string sql =
        "SELECT " + list +
        ", CASE WHEN json_valid(source)\n"
        "        THEN json_extract(source, '$.subagent.thread_spawn.parent_thread_id')"
        " END AS parent\n"
        "FROM threads\n"
        "WHERE archived=0 AND (parent IS NOT NULL OR\n"
        "    (source IN ('vscode','cli','exec','appServer')\n"
        "    AND (length(title)>0 ";
    if (present.count("name")) sql += "OR length(name)>0";
    sql += ")))\nORDER BY updated_at DESC";
    return sql;
}

Expected<std::vector<std::string>, MonitorFailure> LocalMonitor::contents(
    const std::string& folder) const {
    int error = 0;
    auto names = listDirectory(folder, &error);
    if (!names) {
        if (error == ENOENT || error == ENOTDIR) return std::vector<std::string>{};
        return fail(MonitorFailure::unavailable);
    }
    std::vector<std::string> out;
    out.reserve(names->size());
    for (const auto& name : *names)
        if (!name.empty() && name[0] != '.') out.push_back(paths::join(folder, name));
    return out;
}

Expected<std::optional<AgentEvent>, MonitorFailure> LocalMonitor::session(const std::string& path,
                                                                          const AgentEvent& seed) {
    auto stamp = FileStamp::of(path);
    if (!stamp) return std::optional<AgentEvent>();
    m_visited.insert(path);

    std::optional<FileStamp> checkpoint;
    const bool harnessLog = seed.source == sources::kHarness;
    if (harnessLog)
        checkpoint = FileStamp::of(paths::join(
            m_home, std::string(paths::kHarnessProjectCache) + "/" + seed.session + ".json"));

    Entry* usable = nullptr;
    if (auto it = m_cache.find(path); it != m_cache.end()) {
        if (it->second.seed.id() == seed.id() && it->second.stamp.inode == stamp->inode)
            usable = &it->second;
    }
    // A thread renamed or moved in the state database shows without reading its log.
    if (usable && seed.source == sources::kCodex && !(usable->seed == seed)) {
        usable->seed = seed;
        usable->event.title = seed.title;
        usable->event.project = seed.project;
        usable->event.model = seed.model;
        usable->event.branch = seed.branch;
        usable->event.parent = seed.parent;
    }
    if (usable && usable->stamp == *stamp && usable->checkpoint == checkpoint)
        return std::optional<AgentEvent>(usable->event);

    Entry entry{*stamp, checkpoint, seed, seed, std::nullopt};
    if (harnessLog) {
        entry.event = HarnessLog::read(path, seed, m_home);
        entry.event.date = stamp->date;
    } else {
        const AgentEvent* previous = usable ? &usable->event : nullptr;
        const LogEvents::Cursor* cursor = nullptr;
        if (usable && usable->cursor && usable->stamp.size < stamp->size) cursor = &*usable->cursor;
        auto read = LogEvents::read(path, seed, *stamp, previous, cursor);
        if (!read) return fail(read.error());
        // The log vanished or turned into something else since its stamp was taken.
        if (!*read) return std::optional<AgentEvent>();
        entry.event = std::move((*read)->event);
        entry.cursor = std::move((*read)->cursor);
    }
    AgentEvent event = entry.event;
    m_cache[path] = std::move(entry);
    return std::optional<AgentEvent>(std::move(event));
}

LocalMonitor::Result LocalMonitor::codex() {
    const std::string root = paths::join(m_home, paths::kCodexRoot);
    auto entries = contents(root);
    if (!entries) return fail(entries.error());
    // Only regular files that really lie in Codex's folder are databases we open.
    const std::string rootPrefix = resolvedPrefix(root);
    std::optional<std::string> chosen;
    for (const auto& path : *entries) {
        std::string name = lastComponent(path);
        if (name.rfind("state_", 0) != 0 || extensionOf(name) != "sqlite") continue;
        auto resolved = resolvePath(path);
        struct stat st {};
        if (!resolved || !startsWith(*resolved, rootPrefix) ||
            ::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!chosen || namesInOrder(lastComponent(*chosen), name)) chosen = path;
    }
    if (!chosen) return fail(MonitorFailure::missing);

    ReadOnlyDatabase database(*chosen);
    auto info = database.query("PRAGMA table_info(threads)");
    if (!info) return fail(info.error());
    std::vector<std::string> columns;
    for (const auto& row : *info)
        if (const auto* name = ReadOnlyDatabase::column(row, "name")) columns.push_back(*name);
    std::set<std::string> present(columns.begin(), columns.end());
    if (!present.count("id") || !present.count("rollout_path"))
        return fail(MonitorFailure::unsupported);

    auto rows = database.query(threadQuery(columns));
    if (!rows) return fail(rows.error());

    const std::string sessionsPrefix = resolvedPrefix(paths::join(m_home, paths::kCodexSessions));
    Sessions out;
    for (const auto& row : *rows) {
        const auto* id = ReadOnlyDatabase::column(row, "id");
        if (!id || !isUuid(*id)) continue;
        const auto* rollout = ReadOnlyDatabase::column(row, "rollout_path");
        if (!rollout) continue;
        auto resolved = resolvePath(*rollout);
        if (!resolved || !startsWith(*resolved, sessionsPrefix) ||
            extensionOf(*resolved) != "jsonl")
            continue;

        AgentEvent seed = emptySeed(sources::kCodex, *id);
        if (const auto* cwd = ReadOnlyDatabase::column(row, "cwd")) seed.project = *cwd;
        const auto* name = ReadOnlyDatabase::column(row, "name");
        const auto* title = ReadOnlyDatabase::column(row, "title");
        seed.title = preview(name && !name->empty() ? *name : title ? *title : "");
        if (const auto* model = ReadOnlyDatabase::column(row, "model")) seed.model = *model;
        if (const auto* branch = ReadOnlyDatabase::column(row, "git_branch")) seed.branch = *branch;
        if (const auto* parent = ReadOnlyDatabase::column(row, "parent"))
            seed.parent = *parent;
        else if (const auto* attached = ReadOnlyDatabase::column(row, "attached_thread_parent_id"))
            seed.parent = *attached;
        seed.destination = "codex://threads/" + *id;

        auto record = session(*resolved, seed);
        if (!record) return fail(record.error());
        if (*record) out.push_back(std::move(**record));
    }
    return out;
}

LocalMonitor::Result LocalMonitor::claude() {
    const std::string projects = paths::join(m_home, paths::kClaudeProjects);
    const std::string rootPrefix = resolvedPrefix(projects);
    auto folders = contents(projects);
    if (!folders) return fail(folders.error());
    Sessions out;
    for (const auto& folder : *folders) {
        if (!isDirectory(folder)) continue;
        auto resolvedFolder = resolvePath(folder);
        if (!resolvedFolder || !startsWith(*resolvedFolder, rootPrefix)) continue;
        auto files = contents(folder);
        if (!files) return fail(files.error());
        for (const auto& file : *files) {
            if (extensionOf(file) != "jsonl") continue;
            auto resolved = resolvePath(file);
            if (!resolved || !startsWith(*resolved, rootPrefix)) continue;
            AgentEvent seed =
                emptySeed(sources::kClaudeCode, withoutExtension(lastComponent(*resolved)));
            auto record = session(*resolved, seed);
            if (!record) return fail(record.error());
            if (*record && (!(*record)->title.empty() || !(*record)->project.empty()))
                out.push_back(std::move(**record));
        }
    }
    return out;
}

LocalMonitor::Result LocalMonitor::scan(const std::string& source) {
    if (source == sources::kCodex) return codex();
    if (source == sources::kClaudeCode) return claude();
    if (source == sources::kHarness) return harness();
    if (auto it = m_readers.find(source); it != m_readers.end() && it->second)
        return it->second->read(m_home);
    // A built-in source whose reader is not installed reads as absent data.
    if (AgentEvent::isBuiltIn(source)) return fail(MonitorFailure::missing);
    return Sessions{};
}

Expected<std::optional<LocalMonitor::Sessions>, MonitorFailure> LocalMonitor::incremental(
    const std::set<std::string>& changed, const std::string& source) {
    using Patch = std::optional<Sessions>;
    auto snapshot = m_snapshots.find(source);
    if (snapshot == m_snapshots.end() || changed.empty()) return Patch();
    const std::string root = resolvedPrefix(paths::join(
        m_home, source == sources::kCodex ? paths::kCodexSessions : paths::kClaudeProjects));

    std::map<std::string, AgentEvent> updates;
    for (const auto& path : changed) {
        std::string resolved = resolvePath(path).value_or(path);
        if (!startsWith(resolved, root)) return Patch();
        auto entry = m_cache.find(resolved);
        if (entry == m_cache.end() || entry->second.seed.source != source) return Patch();
        AgentEvent seed = entry->second.seed;
        auto record = session(resolved, seed);
        if (!record) return fail(record.error());
        if (!*record) return Patch();
        if (source == sources::kClaudeCode && (*record)->title.empty() &&
            (*record)->project.empty())
            return Patch();
        updates[(*record)->id()] = std::move(**record);
    }
    Sessions patched = snapshot->second;
    for (auto& event : patched) {
        auto it = updates.find(event.id());
        if (it == updates.end()) continue;
        event = std::move(it->second);
        updates.erase(it);
    }
    if (!updates.empty()) return Patch();
    return Patch(std::move(patched));
}

void LocalMonitor::removeCacheEntries(const std::string& source, bool onlyUnvisited) {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        bool drop =
            it->second.event.source == source && (!onlyUnvisited || !m_visited.count(it->first));
        it = drop ? m_cache.erase(it) : std::next(it);
    }
}

void LocalMonitor::forget(const std::string& source) {
    m_snapshots.erase(source);
    m_issues.erase(source);
    m_lastSuccess.erase(source);
    removeCacheEntries(source, false);
    if (auto it = m_readers.find(source); it != m_readers.end() && it->second) it->second->reset();
}

void LocalMonitor::recordFailure(const std::string& source, MonitorFailure reason, Date now) {
    auto current = m_issues.find(source);
    double delay = current == m_issues.end() ? kFirstDelay
                                             : std::min(current->second.delay * 2, kLongestDelay);
    std::optional<Date> lastSuccess;
    if (auto it = m_lastSuccess.find(source); it != m_lastSuccess.end()) lastSuccess = it->second;
    m_issues[source] = SourceIssue{reason, lastSuccess, now + delay, delay};
}

LocalMonitor::Sessions LocalMonitor::read(const SourceChanges& changes,
                                          const std::set<std::string>& paused, Date now,
                                          bool force) {
    for (const auto& name : paused)
        if (m_snapshots.count(name) || m_issues.count(name)) forget(name);

    std::set<std::string> toRead = changes.sources;
    for (const auto& [source, files] : changes.files)
        toRead.insert(source);
    for (const auto& name : paused)
        toRead.erase(name);

    for (const auto& source : toRead) {
        auto issue = m_issues.find(source);
        if (!force && issue != m_issues.end() && issue->second.retryAt > now) continue;

        std::optional<MonitorFailure> failure;
        bool full = changes.sources.count(source) || issue != m_issues.end();
        if (!full) {
            auto files = changes.files.find(source);
            auto patch = files == changes.files.end()
                             ? Expected<std::optional<Sessions>, MonitorFailure>(std::nullopt)
                             : incremental(files->second, source);
            if (!patch)
                failure = patch.error();
            else if (*patch)
                m_snapshots[source] = std::move(**patch);
            else
                full = true;
        }
        if (full) {
            m_visited.clear();
            auto sessions = scan(source);
            if (sessions) {
                m_snapshots[source] = std::move(*sessions);
                if (usesLogCache(source)) removeCacheEntries(source, true);
            } else {
                failure = sessions.error();
            }
        }

        if (!failure) {
            m_issues.erase(source);
            m_lastSuccess[source] = now;
            continue;
        }
        if (*failure == MonitorFailure::missing) {
            auto snapshot = m_snapshots.find(source);
            auto current = m_issues.find(source);
            bool keepListed =
                snapshot != m_snapshots.end() && !snapshot->second.empty() &&
                (current == m_issues.end() || current->second.reason != MonitorFailure::missing);
            if (!keepListed) {
                m_snapshots[source] = {};
                removeCacheEntries(source, false);
                m_issues.erase(source);
                m_lastSuccess.erase(source);
                continue;
            }
        }
        recordFailure(source, *failure, now);
    }

    static const char* const kOrder[] = {
        sources::kCodex,   sources::kClaudeCode, sources::kClaudeChat, sources::kOpenCode,
        sources::kHarness, sources::kMiniMax,    sources::kKimi};
    Sessions out;
    for (const char* source : kOrder) {
        auto it = m_snapshots.find(source);
        if (it == m_snapshots.end()) continue;
        for (AgentEvent event : it->second) {
            if ((event.phase == Phase::running || event.phase == Phase::waiting) &&
                now - event.date > kIdleAfter) {
                event.phase = Phase::idle;
                event.detail.clear();
            }
            out.push_back(std::move(event));
        }
    }
    return out;
}

}  // namespace korvane
