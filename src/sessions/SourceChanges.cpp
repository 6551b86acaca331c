#include "sessions/SourceChanges.h"

#include <string_view>

#include "core/AgentEvent.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

bool startsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool isOrUnder(std::string_view rel, std::string_view folder) {
    return rel == folder ||
           (rel.size() > folder.size() && startsWith(rel, folder) && rel[folder.size()] == '/');
}

// The last path component has a file-name extension ("x.json", not ".hidden" or "2025").
bool hasExtension(std::string_view path) {
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = last.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
}

size_t pieceCount(std::string_view rel) {
    size_t count = 0;
    bool inPiece = false;
    for (char c : rel) {
        if (c == '/') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++count;
        }
    }
    return count;
}

void logPath(SourceChanges& changes, const std::string& path, const std::string& source) {
    if (endsWith(path, ".jsonl")) {
        if (!changes.sources.count(source)) changes.files[source].insert(path);
    } else if (!hasExtension(path)) {
        changes.sources.insert(source);
    }
}

void classify(SourceChanges& c, const std::string& path, std::string_view rel) {
    using namespace sources;
    static const std::string blobFolder = paths::claudeChatBlobFolder();
    if (rel == paths::kCodexRoot) {
        c.sources.insert(kCodex);
        return;
    }
    if (startsWith(rel, ".codex/state_") &&
        (endsWith(rel, ".sqlite") || endsWith(rel, ".sqlite-wal") ||
         endsWith(rel, ".sqlite-journal"))) {
        c.sources.insert(kCodex);
        return;
    }
    if (isOrUnder(rel, paths::kCodexSessions)) {
        logPath(c, path, kCodex);
        return;
    }
    if (isOrUnder(rel, paths::kClaudeProjects)) {
        size_t pieces = pieceCount(rel);
        if (pieces <= 3)
            c.sources.insert(kClaudeCode);
        else if (pieces == 4)
            logPath(c, path, kClaudeCode);
        return;
    }
    if (isOrUnder(rel, paths::kHarnessSessions) || rel == paths::kHarnessWorkspace ||
        startsWith(rel, std::string(paths::kHarnessProjectCache) + "/")) {
        c.sources.insert(kHarness);
        return;
    }
    static const std::string openCodeDb(paths::kOpenCodeDatabase);
    if (rel == openCodeDb || rel == openCodeDb + "-wal" || rel == openCodeDb + "-journal" ||
        rel == paths::kOpenCodeModels || rel == paths::kOpenCodeData) {
        c.sources.insert(kOpenCode);
        return;
    }
    static const std::string miniMaxDb(paths::kMiniMaxDatabase);
    if (rel == miniMaxDb || rel == miniMaxDb + "-wal" || rel == miniMaxDb + "-journal" ||
        rel == paths::kMiniMaxSqlite) {
        c.sources.insert(kMiniMax);
        return;
    }
    if (rel == paths::kKimiAgent) {
        c.sources.insert(kKimi);
        return;
    }
    if (startsWith(rel, paths::kKimiAgent) && rel.size() > paths::kKimiAgent.size() &&
        rel[paths::kKimiAgent.size()] == '/') {
        std::string_view name = rel.substr(paths::kKimiAgent.size() + 1);
        for (std::string_view doc : {"conversation-statuses", "conversation-context-usage",
                                     "conversation-errors", "conversation-models"}) {
            if (name.size() == doc.size() + 5 && startsWith(name, doc) && endsWith(name, ".json")) {
                c.sources.insert(kKimi);
                return;
            }
        }
    }
    if (isOrUnder(rel, blobFolder)) {
        c.sources.insert(kClaudeChat);
        return;
    }
    if (rel == paths::kClaudePlanHistory) {
        c.usage.insert(kClaudeCode);
        return;
    }
    if (rel == paths::kUsage) {
        c.usage = AgentEvent::builtInSources();
        return;
    }
    static const std::string usagePrefix = std::string(paths::kUsage) + "/";
    if (startsWith(rel, usagePrefix) && endsWith(rel, ".json")) {
        std::string name(rel.substr(usagePrefix.size(), rel.size() - usagePrefix.size() - 5));
        if (AgentEvent::isBuiltIn(name)) c.usage.insert(name);
    }
}

}  // namespace

SourceChanges SourceChanges::fromPaths(const std::vector<std::string>& paths,
                                       const std::string& home) {
    SourceChanges changes;
    std::string prefix = home + "/";
    for (const auto& path : paths) {
        if (!startsWith(path, prefix)) continue;
        classify(changes, path, std::string_view(path).substr(prefix.size()));
    }
    for (const auto& source : changes.sources)
        changes.files.erase(source);
    return changes;
}

SourceChanges SourceChanges::all() {
    SourceChanges changes;
    changes.sources = AgentEvent::builtInSources();
    changes.usage = AgentEvent::builtInSources();
    return changes;
}

void SourceChanges::merge(const SourceChanges& other) {
    sources.insert(other.sources.begin(), other.sources.end());
    usage.insert(other.usage.begin(), other.usage.end());
    for (const auto& [source, set] : other.files)
        files[source].insert(set.begin(), set.end());
    for (auto it = files.begin(); it != files.end();) {
        if (sources.count(it->first)) {
            it = files.erase(it);
        } else if (it->second.size() > kMaxFiles) {
            sources.insert(it->first);
            it = files.erase(it);
        } else {
            ++it;
        }
    }
}

void SourceChanges::exclude(const std::set<std::string>& names) {
    for (const auto& name : names) {
        sources.erase(name);
        usage.erase(name);
        files.erase(name);
    }
}

}  // namespace korvane
