#pragma once
// The readers of the two desktop-only agents, MiniMax Code (here) and Kimi (KimiCache.h).
// Neither has a hook handler: their sessions are only read, and one is opened by activating
// the agent's app (desktopSessionBundles). The MiniMax reader keeps nothing between reads:
// every call queries the app's database afresh, read-only. Used only on the monitor's thread.

#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/DesktopBundles.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "sessions/ReadOnlyDatabase.h"
#include "sessions/SourceReader.h"
#include "sessions/readers/KimiCache.h"

namespace korvane::DesktopSessions {

// Every visible, unarchived session of MiniMax Code, newest update first; `missing` when the
// app's database does not exist.
Expected<std::vector<AgentEvent>, MonitorFailure> miniMax(const std::string& home);

// The statement that reads the sessions, with the latest usage row of each found by a
// subquery per session.
const std::string& miniMaxQuery();
// The same rows in the same order, the latest usage rows found in one grouped pass.
const std::string& miniMaxGroupedQuery();
// The grouped query where the usage table has rowids and no index leading with its session
// id or time stamp (there the subquery would scan the table once per session); else
// miniMaxQuery(). Asks the database for its shape.
const std::string& miniMaxQueryFor(const ReadOnlyDatabase& database);

// The monitor's handle on miniMax(home); there is nothing to forget.
class MiniMaxReader final : public SourceReader {
  public:
    Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string& home) override {
        return miniMax(home);
    }
    void reset() override {}
};

}  // namespace korvane::DesktopSessions
