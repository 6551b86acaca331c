#pragma once
// Turns a change set into the one ordered list of agent sessions. Owns the last list of every
// source, the per-log session cache of the log-based sources (Codex, Claude Code, DeepSeek
// Harness), the full readers of the other sources and the failure state (with back-off) of
// every source. One owner (the disk reader, or the --check mode); not safe for concurrent
// use; every reader it calls runs synchronously on the caller's thread.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "platform/FileStamp.h"
#include "sessions/SourceChanges.h"
#include "sessions/SourceReader.h"
#include "sessions/readers/LogEvents.h"

namespace korvane {

class LocalMonitor {
  public:
    // The cache entry of one log file.
    struct Entry {
        FileStamp stamp;
        std::optional<FileStamp> checkpoint;  // DeepSeek Harness: its metadata document's stamp
        AgentEvent seed;
        AgentEvent event;
        std::optional<LogEvents::Cursor> cursor;
    };

    using Sessions = std::vector<AgentEvent>;
    using Result = Expected<Sessions, MonitorFailure>;

    // The full readers of Claude Chat, OpenCode, MiniMax Code and Kimi are created here.
    explicit LocalMonitor(std::string home);
    LocalMonitor(const LocalMonitor&) = delete;
    LocalMonitor& operator=(const LocalMonitor&) = delete;

    // One pass: forgets paused sources, reads the named ones (skipping those in back-off
    // unless forced) and returns every source's list in the fixed order, with sessions idle
    // for over an hour shown idle. Never fails; failures land in `issues()`.
    Sessions read(const SourceChanges& changes, const std::set<std::string>& paused, Date now,
                  bool force);

    const std::map<std::string, SourceIssue>& issues() const { return m_issues; }
    const std::string& home() const { return m_home; }

    // Replaces the full reader of a source (tests).
    void setReader(const std::string& source, std::unique_ptr<SourceReader> reader);

    // The full read of one source by exact name; unknown names give an empty list.
    Result scan(const std::string& source);
    // Patches the snapshot from changed logs; no value when a full read is needed.
    Expected<std::optional<Sessions>, MonitorFailure> incremental(
        const std::set<std::string>& paths, const std::string& source);

    Result codex();
    Result claude();
    Result harness();

    // The session of one log through the per-file cache; no value when the file has no stamp.
    Expected<std::optional<AgentEvent>, MonitorFailure> session(const std::string& path,
                                                                const AgentEvent& seed);
    // Non-hidden entries of a folder as full paths; empty when it does not exist.
    Expected<std::vector<std::string>, MonitorFailure> contents(const std::string& folder) const;

    // The Codex thread query for the columns a `threads` table has (in PRAGMA order).
    static std::string threadQuery(const std::vector<std::string>& columns);
    // Finder-like name order: letters without regard to case, digit runs by value.
    static bool namesInOrder(const std::string& a, const std::string& b);

    const std::map<std::string, Entry>& cache() const { return m_cache; }

  private:
    void forget(const std::string& source);
    void recordFailure(const std::string& source, MonitorFailure reason, Date now);
    void removeCacheEntries(const std::string& source, bool onlyUnvisited);

    std::string m_home;
    std::map<std::string, Entry> m_cache;
    std::set<std::string> m_visited;
    std::map<std::string, std::unique_ptr<SourceReader>> m_readers;
    std::map<std::string, Sessions> m_snapshots;
    std::map<std::string, Date> m_lastSuccess;
    std::map<std::string, SourceIssue> m_issues;
};

}  // namespace korvane
