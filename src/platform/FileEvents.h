#pragma once
// Change notifications for folders. A watch reports what happens to the entries of one folder
// (or, with Scope::appearance, only entries appearing and the folder itself going away); it
// never reports reads, opens or closes. Batches of events reach the sink on the main thread,
// in the order they happened.
//
// The owner sets the sink and adds and removes watches on the main thread. After
// `setSink({})` or destruction no batch reaches the old sink.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Expected.h"
#include "platform/Files.h"

namespace korvane {

class FileEvents {
  public:
    using WatchId = int;

    enum class Kind : uint8_t {
        created,     // an entry appeared (created or moved in)
        removed,     // an entry went away (deleted or moved out)
        modified,    // an entry's content was written
        attributes,  // an entry's status changed (times, mode, owner, links)
        gone,        // the watched folder itself went away; the watch is dead
        overflow,    // events were lost; `watch` is -1
    };

    struct Event {
        WatchId watch = -1;
        Kind kind = Kind::modified;
        bool directory = false;  // the entry is a folder
        std::string name;        // entry name inside the watched folder; empty for gone/overflow
        bool operator==(const Event&) const = default;
    };

    using Sink = std::function<void(std::vector<Event>)>;

    enum class Scope : uint8_t {
        entries,     // every change of the folder's entries
        appearance,  // only entries appearing, and the folder going away
    };

    enum class WatchFailure : uint8_t {
        vanished,  // the path is not (or no longer) a folder
        failed,    // the folder exists but cannot be watched (limits, permissions)
    };

    virtual ~FileEvents() = default;

    virtual void setSink(Sink sink) = 0;
    // Watching a folder that is already watched widens its scope and returns the same id.
    virtual Expected<WatchId, WatchFailure> watch(const std::string& folder, Scope scope,
                                                  Links links) = 0;
    virtual void unwatch(WatchId watch) = 0;
};

}  // namespace korvane
