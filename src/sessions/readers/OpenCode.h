#pragma once
// The reader of the source "OpenCode": one record per unarchived session in OpenCode's own
// database, phased by the session's latest message, with its context use sized from the
// context windows of OpenCode's model catalogue. The local monitor owns one reader and keeps
// it, with the catalogue loaded from the file's last modification date, between full reads.
// Not thread-safe: used only on the thread that runs the monitor.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Date.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "sessions/SourceReader.h"

namespace korvane {

class OpenCode final : public SourceReader {
  public:
    // Catalogues larger than this are not read (the real one is a few MiB at most).
    static constexpr size_t kCatalogLimit = 32 * 1024 * 1024;

    // Every unarchived session, newest update first; refreshes the catalogue first. `missing`
    // when the database does not exist.
    Expected<std::vector<AgentEvent>, MonitorFailure> sessions(const std::string& home);

    Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string& home) override {
        return sessions(home);
    }
    // Forgets the catalogue.
    void reset() override;

    // The one statement sent to the database.
    static const std::string& query();

  private:
    // Reloads the capacities when the catalogue's modification date changed. Never fails: an
    // unreadable catalogue only leaves the capacities empty.
    void updateCatalog(const std::string& path);

    std::optional<Date> m_catalogDate;
    std::map<std::string, int64_t> m_capacities;  // "provider/model" -> context window
};

}  // namespace korvane
