/*
 * Picks the state database whose name sorts last, asks it which threads to show, and reads the log
 * of each accepted thread through the cache. A thread's row supplies the seed (title, folder,
 * model, branch, parent), and the log is then read on top of that seed. The order matters: the
 * table's columns are checked before the query is built, the query finishes before a log is read,
 * and the cache is pruned only after the logs were read without failure. An update works from the
 * changed logs and the earlier snapshot and does not query the database.
 */
#include "sessions/readers/CodexSessions.h"

#include <sys/stat.h>

#include <optional>
#include <set>

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"
#include "sessions/readers/LogWorkers.h"

namespace korvane {

// Walks both names at once and compares a whole digit run wherever both have one, so "a9" comes
// before "a10". Names that differ only in letter case or leading zeros, such as "a07" and "A7",
// are equivalent: neither comes before the other.
bool CodexSessions::namesInOrder(const std::string& a, const std::string& b) {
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
            // Leading zeros are skipped but the last digit stays, so "000" is compared as "0".
            while (si + 1 < ei && a[si] == '0')
                ++si;
            while (sj + 1 < ej && b[sj] == '0')
                ++sj;
            std::string_view x(a.data() + si, ei - si), y(b.data() + sj, ej - sj);
            // Without leading zeros the longer run is the larger number. Comparing length and then
            // text needs no conversion, so a run of any length cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ei;
            j = ej;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        // Compared as unsigned bytes, so non-ASCII bytes sort after ASCII ones whether or not char
        // is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    // With no difference so far, the name with less left comes first: "a" before "a1".
    return a.size() - i < b.size() - j;
}

// Selects only those wanted columns the table has, since naming an absent one would make SQLite
// reject the statement. The json_valid guard is needed because json_extract raises an error on
// plain text such as "cli". A thread with a parent in that JSON passes without a title; the others
// need one of the four listed sources and a non-empty title or name.
std::string CodexSessions::threadQuery(const std::vector<std::string>& columns) {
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

Expected<SourceReader::Sessions, MonitorFailure> CodexSessions::read(const std::string& home) {
    m_cache.startWalk();
    ScanPaths scan(m_resolve);
    const std::string root = paths::join(home, paths::kCodexRoot);
    auto entries = folderContents(root);
    if (!entries) return fail(entries.error());
    // Only regular files that really lie in Codex's folder are databases we open.
    const std::string resolvedRoot = scan.folder(root).value_or(root);
    auto inside = [](const std::optional<std::string>& resolved, const std::string& folder) {
        return resolved && *resolved != folder && isInside(*resolved, folder);
    };
    std::optional<std::string> chosen;
    for (const auto& path : *entries) {
        std::string name(lastComponent(path));
        if (!name.starts_with(paths::kCodexStatePrefix) ||
            extensionOf(name) != paths::kCodexStateExtension)
            continue;
        auto resolved = m_resolve(path);
        struct stat st {};
        if (!inside(resolved, resolvedRoot) || ::stat(resolved->c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        // Replaces the choice only when it sorts strictly before the new name, so of equivalent
        // names the first one listed stays.
        if (!chosen || namesInOrder(std::string(lastComponent(*chosen)), name)) chosen = path;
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

    const std::string sessionsFolder = paths::join(home, paths::kCodexSessions);
    const std::string resolvedSessions = scan.folder(sessionsFolder).value_or(sessionsFolder);
    // The rows only name the logs: nothing is read or stored before the query has finished.
    std::vector<LogCache::Visit> visits;
    // Filled beside m_titles and swapped in only after the query succeeds. A failed query keeps
    // the old previews, and a good one drops the texts no longer in use.
    std::map<std::string, std::string, std::less<>> titles;
    auto rows =
        database.forEachRow(threadQuery(columns), [&](const ReadOnlyDatabase::RowTexts& row) {
            const auto* id = row.column("id");
            if (!id || !isUuid(*id)) return;
            const auto* rollout = row.column("rollout_path");
            if (!rollout) return;
            auto resolved = scan.file(*rollout);
            if (!resolved || !inside(resolved->path, resolvedSessions) ||
                extensionOf(resolved->path) != paths::kLogExtension)
                return;

            AgentEvent seed;
            seed.source = sources::kCodex;
            seed.session = *id;
            seed.date = kDistantPast;
            seed.phase = Phase::idle;
            if (const auto* cwd = row.column("cwd")) seed.project = *cwd;
            const auto* name = row.column("name");
            const auto* title = row.column("title");
            // A non-empty name wins over the title; with neither, the preview is made from an
            // empty text.
            seed.title = titlePreview(name && !name->empty() ? *name : title ? *title : "", titles);
            if (const auto* model = row.column("model")) seed.model = *model;
            if (const auto* branch = row.column("git_branch")) seed.branch = *branch;
            if (const auto* parent = row.column("parent"))
                seed.parent = *parent;
            else if (const auto* attached = row.column("attached_thread_parent_id"))
                seed.parent = *attached;
            seed.destination = "codex://threads/" + *id;

            visits.push_back({std::move(resolved->path), std::move(seed),
                              std::move(resolved->stamp), std::nullopt});
        });
    if (!rows) return fail(rows.error());
    m_titles = std::move(titles);

    // A title or branch can change in the database while the log stays the same, hence
    // SeedRefresh::yes.
    auto out = m_cache.readAll(visits, SeedRefresh::yes, m_workers,
                               [](const AgentEvent&) { return true; });
    if (!out) return fail(out.error());
    m_cache.pruneUnvisited();
    return std::move(*out);
}

// Looks in this read's map first, then in the last read's, and computes a preview only when both
// lack the text. The returned reference points into `kept` and survives later insertions, because
// std::map does not move its nodes.
const std::string& CodexSessions::titlePreview(
    const std::string& raw, std::map<std::string, std::string, std::less<>>& kept) {
    if (auto it = kept.find(raw); it != kept.end()) return it->second;
    auto known = m_titles.find(raw);
    return kept.emplace(raw, known != m_titles.end() ? known->second : preview(raw)).first->second;
}

Expected<std::optional<SourceReader::Sessions>, MonitorFailure> CodexSessions::update(
    const std::string& home, const std::set<std::string>& changed, const Sessions& snapshot) {
    return patchFromLogs(
        m_cache, changed, paths::join(home, paths::kCodexSessions), snapshot, m_resolve,
        [this](const std::string& path, const AgentEvent& seed) {
            return m_cache.session(path, seed, SeedRefresh::yes,
                                   m_workers ? &m_workers->own() : nullptr);
        },
        [](const AgentEvent&) { return true; });
}

}  // namespace korvane
