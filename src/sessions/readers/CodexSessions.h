#pragma once
// The reader of Codex: the threads of the newest state database under ".codex", each read
// from its rollout log below ".codex/sessions" through the per-log cache, which also serves
// the incremental patch of changed rollout logs. Used only from the thread that runs the
// monitor.

#include <string>
#include <vector>

#include "sessions/SourceReader.h"
#include "sessions/readers/LogCache.h"

namespace korvane {

class CodexSessions final : public SourceReader {
  public:
    Expected<Sessions, MonitorFailure> read(const std::string& home) override;
    Expected<std::optional<Sessions>, MonitorFailure> update(const std::string& home,
                                                             const std::set<std::string>& changed,
                                                             const Sessions& snapshot) override;
    void reset() override { m_cache.clear(); }
    void forgetLogs() override { m_cache.clear(); }
    void useWorkers(LogWorkers* workers) override { m_workers = workers; }

    const LogCache& cache() const { return m_cache; }

    // The thread query for the columns a `threads` table has (in PRAGMA order).
    static std::string threadQuery(const std::vector<std::string>& columns);
    // Finder-like name order: letters without regard to case, digit runs by value.
    static bool namesInOrder(const std::string& a, const std::string& b);

  private:
    LogCache m_cache;
    LogWorkers* m_workers = nullptr;
};

}  // namespace korvane
