#include "sessions/SourceChanges.h"

#include <string_view>

#include "core/AgentEvent.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// The last path component has a file-name extension ("x.json", not ".hidden" or "2025").
bool hasExtension(std::string_view path) {
    std::string_view last = lastComponent(path);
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
    if (path.ends_with(".jsonl")) {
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
    if (rel.starts_with(".codex/state_") &&
        (rel.ends_with(".sqlite") || rel.ends_with(".sqlite-wal") ||
         rel.ends_with(".sqlite-journal"))) {
        c.sources.insert(kCodex);
        return;
    }
    if (isInside(rel, paths::kCodexSessions)) {
        logPath(c, path, kCodex);
        return;
    }
    if (isInside(rel, paths::kClaudeProjects)) {
        size_t pieces = pieceCount(rel);
        if (pieces <= 3)
            c.sources.insert(kClaudeCode);
        else if (pieces == 4)
            logPath(c, path, kClaudeCode);
        return;
    }
    if (isInside(rel, paths::kHarnessSessions) || rel == paths::kHarnessWorkspace ||
        rel.starts_with(std::string(paths::kHarnessProjectCache) + "/")) {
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
    if (rel != paths::kKimiAgent && isInside(rel, paths::kKimiAgent)) {
        std::string_view name = rel.substr(paths::kKimiAgent.size() + 1);
        for (std::string_view doc : {"conversation-statuses", "conversation-context-usage",
                                     "conversation-errors", "conversation-models"}) {
            if (name.size() == doc.size() + 5 && name.starts_with(doc) && name.ends_with(".json")) {
                c.sources.insert(kKimi);
                return;
            }
        }
    }
    if (isInside(rel, blobFolder)) {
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
    if (rel.starts_with(usagePrefix) && rel.ends_with(".json")) {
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
        if (!path.starts_with(prefix)) continue;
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
