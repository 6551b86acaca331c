#pragma once
// The reader of DeepSeek Harness: walks ".dsh/sessions" (project folders, then one folder per
// session), leaves out archived sessions, reads each log through the per-log cache (which
// also watches the session's metadata document) and keeps one record per session id. Change
// sets name no logs of this source, so every read is a full one. Used only from the thread
// that runs the monitor.

#include <string>

#include "sessions/SourceReader.h"
#include "sessions/readers/LogCache.h"

namespace korvane {

class HarnessSessions final : public SourceReader {
  public:
    Expected<Sessions, MonitorFailure> read(const std::string& home) override;
    void reset() override { m_cache.clear(); }
    void forgetLogs() override { m_cache.clear(); }

    const LogCache& cache() const { return m_cache; }

  private:
    Expected<Sessions, MonitorFailure> walk(const std::string& home);
    LogCache::Record session(const std::string& home, const std::string& path,
                             const AgentEvent& seed);

    LogCache m_cache;
};

}  // namespace korvane
