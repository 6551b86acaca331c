#pragma once
// FileEvents for tests: records which folders are watched and with what scope, delivers the
// batches a test builds synchronously on the calling thread, and can refuse watches.

#include <map>
#include <string>
#include <vector>

#include "platform/FileEvents.h"

namespace korvane::testing {

class FakeFileEvents final : public FileEvents {
  public:
    void setSink(Sink sink) override { m_sink = std::move(sink); }
    Expected<WatchId, WatchFailure> watch(const std::string& folder, Scope scope,
                                          Links links) override;
    void unwatch(WatchId watch) override;

    // Later watches of `folder` fail this way.
    void refuse(const std::string& folder, WatchFailure failure) { m_refused[folder] = failure; }

    // Watched folders and their scopes, by path.
    std::map<std::string, Scope> watched() const;
    bool isWatched(const std::string& folder) const { return m_ids.count(folder) != 0; }
    bool hasSink() const { return static_cast<bool>(m_sink); }

    // An event for an entry of a watched folder (the test fails when it is not watched).
    Event event(const std::string& folder, Kind kind, const std::string& name = {},
                bool directory = false) const;
    void deliver(std::vector<Event> events);

  private:
    struct Watch {
        std::string folder;
        Scope scope;
    };
    Sink m_sink;
    std::map<std::string, WatchId> m_ids;
    std::map<WatchId, Watch> m_watches;
    std::map<std::string, WatchFailure> m_refused;
    WatchId m_next = 1;
};

}  // namespace korvane::testing
