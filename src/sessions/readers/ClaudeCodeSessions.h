#pragma once
// The reader of Claude Code: one JSON-lines log per session directly inside each project
// folder of ".claude/projects", read through the per-log cache, which also serves the
// incremental patch of changed logs. Sessions that never named a project nor carried a title
// are left out. Used only from the thread that runs the monitor.

#include <string>

#include "sessions/SourceReader.h"
#include "sessions/readers/LogCache.h"
#include "sessions/readers/ScanPaths.h"

namespace korvane {

class ClaudeCodeSessions final : public SourceReader {
  public:
    // `resolve` is the full path resolution it uses (a seam for tests).
    explicit ClaudeCodeSessions(ResolvePath resolve = resolvePath)
        : m_resolve(std::move(resolve)) {}

    Expected<Sessions, MonitorFailure> read(const std::string& home) override;
    Expected<std::optional<Sessions>, MonitorFailure> update(const std::string& home,
                                                             const std::set<std::string>& changed,
                                                             const Sessions& snapshot) override;
    void reset() override { m_cache.clear(); }
    void forgetLogs() override { m_cache.clear(); }
    void useWorkers(LogWorkers* workers) override { m_workers = workers; }

    const LogCache& cache() const { return m_cache; }

  private:
    ResolvePath m_resolve;
    LogCache m_cache;
    LogWorkers* m_workers = nullptr;
};

}  // namespace korvane
