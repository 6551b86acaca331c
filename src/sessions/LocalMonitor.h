#pragma once
// Turns a change set into the one ordered list of agent sessions. Owns one reader per source
// (the readers own their caches, the per-log cache of the log-based sources included), the
// last list of every source and the failure state (with back-off) of every source. One owner
// (the disk reader, or the --check mode); not safe for concurrent use; every reader it calls
// runs synchronously on the caller's thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "sessions/SourceChanges.h"
#include "sessions/SourceReader.h"
#include "sessions/readers/LogWorkers.h"

namespace korvane {

// Whether a read ignores the back-off of failing sources.
enum class Force { no, yes };

// How many threads one read pass may use for the work on each log; 0: one per core.
struct ReadThreads {
    size_t count = 0;
};

class LocalMonitor {
  public:
    using Sessions = std::vector<AgentEvent>;
    using Readers = std::map<std::string, std::unique_ptr<SourceReader>>;

    // The reader of every built-in source.
    static Readers builtInReaders();

    explicit LocalMonitor(std::string home, ReadThreads threads = {});
    // With the given readers; a built-in source without one reads as absent data.
    LocalMonitor(std::string home, Readers readers, ReadThreads threads = {});
    LocalMonitor(const LocalMonitor&) = delete;
    LocalMonitor& operator=(const LocalMonitor&) = delete;

    // One pass: forgets paused sources, reads the named ones (skipping those in back-off
    // unless forced) and returns every source's list in the fixed order, with sessions idle
    // for over an hour shown idle. Never fails; failures land in `issues()`.
    Sessions read(const SourceChanges& changes, const std::set<std::string>& paused, Date now,
                  Force force);

    const std::map<std::string, SourceIssue>& issues() const { return m_issues; }
    const std::string& home() const { return m_home; }

  private:
    using Result = Expected<Sessions, MonitorFailure>;

    Result scan(const std::string& source);
    Expected<std::optional<Sessions>, MonitorFailure> incremental(
        const std::set<std::string>& paths, const std::string& source);
    SourceReader* reader(const std::string& source);
    void forget(const std::string& source);
    void recordFailure(const std::string& source, MonitorFailure reason, Date now);

    std::string m_home;
    LogWorkers m_workers;
    Readers m_readers;
    std::map<std::string, Sessions> m_snapshots;
    std::map<std::string, Date> m_lastSuccess;
    std::map<std::string, SourceIssue> m_issues;
};

}  // namespace korvane
