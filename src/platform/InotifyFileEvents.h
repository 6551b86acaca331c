#pragma once
// FileEvents on inotify. One reader thread waits on the inotify descriptor and hands the
// events it reads to the main thread through the Scheduler, at most one delivery queued at a
// time: while one waits, new events join it, and repeated writes to the same entry are folded
// into one. A backlog beyond `maxPending` events, like the kernel's own queue overflow,
// becomes a single overflow event.
//
// Watches, the sink and destruction belong to the main thread. The scheduler must outlive
// this object; destruction stops and joins the reader, and a delivery still queued then
// does nothing.

#include <memory>
#include <thread>

#include "platform/FileEvents.h"
#include "platform/Files.h"
#include "platform/Scheduler.h"

namespace korvane {

class InotifyFileEvents final : public FileEvents {
  public:
    static constexpr size_t kMaxPending = 16384;

    // No value when the inotify instance or the reader cannot be set up.
    static std::unique_ptr<InotifyFileEvents> open(Scheduler& scheduler,
                                                   size_t maxPending = kMaxPending);
    ~InotifyFileEvents() override;
    InotifyFileEvents(const InotifyFileEvents&) = delete;
    InotifyFileEvents& operator=(const InotifyFileEvents&) = delete;

    void setSink(Sink sink) override;
    Expected<WatchId, WatchFailure> watch(const std::string& folder, Scope scope,
                                          Links links) override;
    void unwatch(WatchId watch) override;

  private:
    struct Shared;
    InotifyFileEvents(Scheduler& scheduler, Fd inotify, Fd stop, size_t maxPending);
    void readLoop();
    bool read(char* buffer, size_t size);  // false when the descriptor failed
    void postDelivery();

    Scheduler& m_scheduler;
    Fd m_inotify;
    Fd m_stop;
    std::shared_ptr<Shared> m_shared;
    std::thread m_reader;
};

}  // namespace korvane
