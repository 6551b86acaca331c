#pragma once
// The reader of Codex: the threads of the newest state database under ".codex", each read
// from its rollout log below ".codex/sessions" through the per-log cache, which also serves
// the incremental patch of changed rollout logs. Used only from the thread that runs the
// monitor.

#include <map>
#include <string>
#include <vector>

#include "sessions/SourceReader.h"
#include "sessions/readers/LogCache.h"
#include "sessions/readers/ScanPaths.h"

namespace korvane {

class CodexSessions final : public SourceReader {
  public:
    // `resolve` is the full path resolution it uses (a seam for tests).
    explicit CodexSessions(ResolvePath resolve = resolvePath) : m_resolve(std::move(resolve)) {}

    Expected<Sessions, MonitorFailure> read(const std::string& home) override;
    Expected<std::optional<Sessions>, MonitorFailure> update(const std::string& home,
                                                             const std::set<std::string>& changed,
                                                             const Sessions& snapshot) override;
    void reset() override {
        m_cache.clear();
        m_titles.clear();
    }
    void forgetLogs() override { m_cache.clear(); }
    void useWorkers(LogWorkers* workers) override { m_workers = workers; }

    const LogCache& cache() const { return m_cache; }

    // The thread query for the columns a `threads` table has (in PRAGMA order).
    static std::string threadQuery(const std::vector<std::string>& columns);
    // Finder-like name order: letters without regard to case, digit runs by value.
    static bool namesInOrder(const std::string& a, const std::string& b);

  private:
    // The preview of a thread's name or title, kept from the last read (titles rarely change).
    const std::string& titlePreview(const std::string& raw,
                                    std::map<std::string, std::string, std::less<>>& kept);

    ResolvePath m_resolve;
    LogCache m_cache;
    std::map<std::string, std::string, std::less<>> m_titles;
    LogWorkers* m_workers = nullptr;
};

}  // namespace korvane
