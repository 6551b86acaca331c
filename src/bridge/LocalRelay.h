#pragma once
// The per-user socket relay between hook processes and the running app, both sides behind one
// type. A client relay (`send`) is made in the hook command-line modes; a serving relay
// (`start`) is made by the controller, owned for the life of the app, and created, started and
// destroyed on the main thread. Creating either opens nothing.
//
// Serving: every accepted message is parsed off the main thread with `Incoming::parse` and
// handed to the handler on the main thread with its reply handle (see RelayReply for the
// reply contract). The scheduler and the clock must outlive the relay and its reply handles.
// A relay that only sends keeps its deadlines on the system clock; a serving one on its clock.
// Destroying the relay stops listening and removes the socket file it created.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Incoming.h"
#include "bridge/RelayClient.h"
#include "bridge/RelayEnvelope.h"
#include "bridge/RelayServer.h"
#include "bridge/RelaySocket.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace korvane {

class LocalRelay {
  public:
    using Envelope = RelayEnvelope;
    using Reply = RelayReply;
    using Deliver = RelayDeliver;
    // Called on the main thread once per accepted message.
    using Handler = std::function<void(Incoming incoming, RelayReply reply)>;

    // "Korvane-" + real user id + ".sock" in the per-user runtime folder; empty (unusable)
    // when no safe runtime folder can be had.
    static std::string defaultPath();

    // A relay that only sends.
    explicit LocalRelay(std::string path = defaultPath(), RelayTimings timings = {});
    // A relay that can also serve, handing messages to `mainThread`.
    LocalRelay(std::string path, Scheduler& mainThread, const Clock& clock,
               RelayTimings timings = {});
    ~LocalRelay();
    LocalRelay(const LocalRelay&) = delete;
    LocalRelay& operator=(const LocalRelay&) = delete;

    // Starts listening; false when the channel cannot be opened, when this relay already
    // listens (the listener keeps working) or when it was made without a main thread.
    bool start(Handler handler);

    // One hook call, blocking: see sendToRelay.
    std::optional<std::string> send(std::string_view input, const std::string& provider,
                                    Interactive interactive, const Deliver& deliver = {}) const;

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    RelayTimings m_timings;
    Scheduler* m_scheduler = nullptr;
    const Clock* m_clock = nullptr;
    SystemClock m_systemClock;
    std::unique_ptr<RelayServer> m_server;
};

}  // namespace korvane
