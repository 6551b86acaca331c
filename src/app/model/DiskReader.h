#pragma once
// One read of everything on disk for the app: Claude Desktop's plan history, the agents'
// sessions through the local monitor, the usage snapshot files, the monitor's issues and, on
// full reads, the handler diagnostics. Owns the monitor and both caches. Reads run one at a
// time on the thread that owns the reader (the app's disk worker); not thread-safe.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/DiskReading.h"
#include "core/AgentEvent.h"
#include "platform/Clock.h"
#include "sessions/LocalMonitor.h"
#include "usage/ClaudeHistoryCache.h"
#include "usage/UsageCache.h"

namespace korvane {

class DiskReader final : public DiskReading {
  public:
    DiskReader(std::string home, const Clock& clock);

    Result snapshot(const SourceChanges& changes, const std::set<std::string>& paused,
                    Force force) override;

    LocalMonitor& monitor() { return m_monitor; }

  private:
    const Clock& m_clock;
    LocalMonitor m_monitor;
    UsageCache m_usage;
    ClaudeHistoryCache m_desktop;
    std::vector<AgentEvent> m_previous;
};

}  // namespace korvane
