#include "sessions/readers/CodexSessions.h"

#include <sys/stat.h>

#include <optional>
#include <set>

#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"

namespace korvane {
namespace {

// The text after the last dot of the last component ("" for ".hidden" or "name").
std::string extensionOf(const std::string& path) {
    std::string name(lastComponent(path));
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

}  // namespace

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
    const std::string root = paths::join(home, paths::kCodexRoot);
    auto entries = folderContents(root);
    if (!entries) return fail(entries.error());
    // Only regular files that really lie in Codex's folder are databases we open.
    const std::string resolvedRoot = resolvePath(root).value_or(root);
    std::optional<std::string> chosen;
    for (const auto& path : *entries) {
        std::string name(lastComponent(path));
        if (name.rfind("state_", 0) != 0 || extensionOf(name) != "sqlite") continue;
        auto resolved = resolveInside(path, resolvedRoot);
        struct stat st {};
        if (!resolved || ::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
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

    auto rows = database.query(threadQuery(columns));
    if (!rows) return fail(rows.error());

    const std::string sessionsFolder = paths::join(home, paths::kCodexSessions);
    const std::string resolvedSessions = resolvePath(sessionsFolder).value_or(sessionsFolder);
    std::vector<LogCache::Visit> visits;
    for (const auto& row : *rows) {
        const auto* id = ReadOnlyDatabase::column(row, "id");
        if (!id || !isUuid(*id)) continue;
        const auto* rollout = ReadOnlyDatabase::column(row, "rollout_path");
        if (!rollout) continue;
        auto resolved = resolveInside(*rollout, resolvedSessions);
        if (!resolved || extensionOf(*resolved) != "jsonl") continue;

        AgentEvent seed;
        seed.source = sources::kCodex;
        seed.session = *id;
        seed.date = kDistantPast;
        seed.phase = Phase::idle;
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

        visits.push_back({std::move(*resolved), std::move(seed), std::nullopt, std::nullopt});
    }
    auto out = m_cache.readAll(visits, SeedRefresh::yes, m_workers,
                               [](const AgentEvent&) { return true; });
    if (!out) return fail(out.error());
    m_cache.pruneUnvisited();
    return std::move(*out);
}

Expected<std::optional<SourceReader::Sessions>, MonitorFailure> CodexSessions::update(
    const std::string& home, const std::set<std::string>& changed, const Sessions& snapshot) {
    return patchFromLogs(
        m_cache, changed, paths::join(home, paths::kCodexSessions), snapshot,
        [this](const std::string& path, const AgentEvent& seed) {
            return m_cache.session(path, seed, SeedRefresh::yes);
        },
        [](const AgentEvent&) { return true; });
}

}  // namespace korvane
