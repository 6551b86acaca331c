#pragma once
// The per-log session cache of the log-based readers (Codex, Claude Code, DeepSeek Harness):
// one entry per log file path with the file's stamp when it was last read, the seed it was
// requested with, the record it produced and, for JSON-lines logs, the resume cursor. A full
// read marks the logs it looks at; pruning afterwards drops the others. Also the folder
// listing and the incremental patch those readers share. Owned by one reader; used only from
// the thread that runs the monitor, except that `readAll` examines logs on the monitor's
// workers while it changes nothing, then commits their results in order on that thread.

#include <cstdint>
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
#include "platform/Files.h"
#include "sessions/readers/LogEvents.h"
#include "sessions/readers/ScanPaths.h"

namespace korvane {

class LogWorkers;

// Whether a usable entry whose seed changed takes the new seed without a read of its log
// (Codex: a thread renamed or moved in the database).
enum class SeedRefresh { no, yes };

class LogCache {
  public:
    // The cache entry of one log file.
    struct Entry {
        FileStamp stamp;
        std::optional<FileStamp> checkpoint;  // DeepSeek Harness: its metadata document's stamp
        AgentEvent seed;
        AgentEvent event;
        std::optional<LogEvents::Cursor> cursor;
        uint64_t walk = 0;  // the last full read that looked at the log
    };
    // A session read through the cache; no value when its log has no stamp or vanished.
    using Record = Expected<std::optional<AgentEvent>, MonitorFailure>;
    using Records = std::vector<AgentEvent>;

    // One JSON-lines log a full read looks at, in the reader's order.
    struct Visit {
        std::string path;  // resolved
        AgentEvent seed;
        std::optional<FileStamp> stamp;         // when the walk already took it
        std::optional<MonitorFailure> failure;  // the walk failed here: the read stops
    };

    // A full read starts: no log is marked as looked at.
    void startWalk() { ++m_walk; }
    // After a successful full read: drops the entries of logs it did not look at.
    void pruneUnvisited();
    void clear();

    // Marks the log as looked at and returns its entry when that still belongs to the seed's
    // session and to the same file (inode); null otherwise.
    Entry* usable(const std::string& path, const AgentEvent& seed, const FileStamp& stamp);
    // Stores the entry and returns its record.
    AgentEvent store(const std::string& path, Entry entry);

    // The session of a JSON-lines log (Codex, Claude Code) through the cache: the entry's
    // record while the log's stamp is unchanged, else a read from the usable entry's cursor
    // when the log grew, afresh otherwise, stored as the new entry (a failure stores nothing).
    // `scratch` (null: buffers of its own) is the calling thread's.
    Record session(const std::string& path, const AgentEvent& seed, SeedRefresh refresh,
                   LogEvents::Scratch* scratch = nullptr);
    // The sessions of the visits, in order, keeping those `listed` accepts; the first failure
    // (a log's or the walk's) ends the read, and what was stored before it stays. The logs
    // are read on the workers (when given), their results stored in the visits' order, so
    // the records and the cache are those of reading one visit after the other.
    Expected<Records, MonitorFailure> readAll(const std::vector<Visit>& visits, SeedRefresh refresh,
                                              LogWorkers* workers,
                                              const std::function<bool(const AgentEvent&)>& listed);

    const Entry* find(const std::string& path) const;
    const std::map<std::string, Entry>& entries() const { return m_entries; }

  private:
    // What reading one log gives; a pure function of the visit and the cache.
    struct Outcome {
        std::optional<FileStamp> stamp;  // none: no log there, nothing to do
        bool unchanged = false;          // the usable entry's record stands
        Expected<std::optional<LogEvents::Result>, MonitorFailure> read =
            std::optional<LogEvents::Result>();
    };
    Outcome examine(const Visit& visit, SeedRefresh refresh, LogEvents::Scratch* scratch) const;
    Record commit(const Visit& visit, SeedRefresh refresh, Outcome outcome);

    std::map<std::string, Entry> m_entries;
    // Counts full reads; an entry marked with the current count was looked at by this one.
    uint64_t m_walk = 0;
};

// Non-hidden entries of a folder as full paths, in name order; empty when it does not exist
// (ENOENT), `unavailable` for every other listing failure (a plain file included).
Expected<std::vector<std::string>, MonitorFailure> folderContents(const std::string& folder);
// The same entries as names with the type the listing gives.
Expected<std::vector<DirectoryEntry>, MonitorFailure> folderEntries(const std::string& folder);

// Patches `snapshot` from changed logs below `root` (a folder under home) whose entries the
// cache holds, resolved with `resolve` and read through `session`; no value when a full read is
// needed: a log outside the root or never seen, one that vanished, a record `listed` rejects, or a
// record the snapshot does not hold yet.
using SessionOf = std::function<LogCache::Record(const std::string& path, const AgentEvent& seed)>;
Expected<std::optional<std::vector<AgentEvent>>, MonitorFailure> patchFromLogs(
    const LogCache& cache, const std::set<std::string>& changed, const std::string& root,
    const std::vector<AgentEvent>& snapshot, const ResolvePath& resolve, const SessionOf& session,
    const std::function<bool(const AgentEvent&)>& listed);

}  // namespace korvane
