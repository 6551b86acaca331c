#pragma once
// Watches the agents' data folders, the usage snapshot folder and Claude Desktop's plan-usage
// history, and hands `changed` one change set per window of file events: the window opens
// with the first event and closes 0.05 s later, whatever arrives meanwhile. A missing folder
// is watched through its nearest existing ancestor until it appears, and is then reported;
// new folders are watched as they are created, each tree only as deep as the change
// classification looks. Lost events (an overflowing queue) or a folder that cannot be
// watched turn the window into SourceChanges::all().
//
// Owns its FileEvents. Created, used and destroyed on the main thread, where `changed` runs;
// `changed` may destroy the watcher, and no call of it follows destruction.

#include <functional>
#include <memory>
#include <string>

#include "platform/FileEvents.h"
#include "platform/Scheduler.h"
#include "sessions/SourceChanges.h"

namespace korvane {

class SourceWatcher {
  public:
    using Changed = std::function<void(SourceChanges)>;

    static constexpr double kLatency = 0.05;

    // No watcher when `events` is null or when the folders cannot be watched; the owner then
    // scans on a timer instead. Symbolic links in `home` are resolved first.
    static std::unique_ptr<SourceWatcher> create(const std::string& home, Changed changed,
                                                 std::unique_ptr<FileEvents> events,
                                                 Scheduler& scheduler);
    ~SourceWatcher();
    SourceWatcher(const SourceWatcher&) = delete;
    SourceWatcher& operator=(const SourceWatcher&) = delete;

  private:
    class Engine;
    explicit SourceWatcher(std::shared_ptr<Engine> engine);
    std::shared_ptr<Engine> m_engine;
};

}  // namespace korvane
