#pragma once
// The per-log session cache of the log-based readers (Codex, Claude Code, DeepSeek Harness):
// one entry per log file path with the file's stamp when it was last read, the seed it was
// requested with, the record it produced and, for JSON-lines logs, the resume cursor. A full
// read marks the logs it looks at; pruning afterwards drops the others. Also the folder
// listing and the incremental patch those readers share. Owned by one reader; used only from
// the thread that runs the monitor.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "platform/FileStamp.h"
#include "sessions/readers/LogEvents.h"

namespace korvane {

class LogCache {
  public:
    // The cache entry of one log file.
    struct Entry {
        FileStamp stamp;
        std::optional<FileStamp> checkpoint;  // DeepSeek Harness: its metadata document's stamp
        AgentEvent seed;
        AgentEvent event;
        std::optional<LogEvents::Cursor> cursor;
    };
    // A session read through the cache; no value when its log has no stamp or vanished.
    using Record = Expected<std::optional<AgentEvent>, MonitorFailure>;

    // A full read starts: no log is marked as looked at.
    void startWalk() { m_visited.clear(); }
    // After a successful full read: drops the entries of logs it did not look at.
    void pruneUnvisited();
    void clear();

    // Marks the log as looked at and returns its entry when that still belongs to the seed's
    // session and to the same file (inode); null otherwise.
    Entry* usable(const std::string& path, const AgentEvent& seed, const FileStamp& stamp);
    // Reads a JSON-lines log (Codex, Claude Code) from the usable entry's cursor when the log
    // grew, afresh otherwise, and stores the new entry. A failure stores nothing.
    Record readLines(const std::string& path, const AgentEvent& seed, const FileStamp& stamp,
                     const Entry* usable);
    // Stores the entry and returns its record.
    AgentEvent store(const std::string& path, Entry entry);

    const Entry* find(const std::string& path) const;
    const std::map<std::string, Entry>& entries() const { return m_entries; }

  private:
    std::map<std::string, Entry> m_entries;
    std::set<std::string> m_visited;
};

// Non-hidden entries of a folder as full paths, in name order; empty when it does not exist
// (ENOENT), `unavailable` for every other listing failure (a plain file included).
Expected<std::vector<std::string>, MonitorFailure> folderContents(const std::string& folder);

// Patches `snapshot` from changed logs below `root` (a folder under home) whose entries the
// cache holds, reading each through `session`; no value when a full read is needed: a log
// outside the root or never seen, one that vanished, a record `listed` rejects, or a record
// the snapshot does not hold yet.
using SessionOf = std::function<LogCache::Record(const std::string& path, const AgentEvent& seed)>;
Expected<std::optional<std::vector<AgentEvent>>, MonitorFailure> patchFromLogs(
    const LogCache& cache, const std::set<std::string>& changed, const std::string& root,
    const std::vector<AgentEvent>& snapshot, const SessionOf& session,
    const std::function<bool(const AgentEvent&)>& listed);

}  // namespace korvane
