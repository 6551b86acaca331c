#pragma once
// The app's side of the relay transport: listens on the socket path, reads one request per
// connection, lets the caller admit it, and hands it to the main thread with a reply handle.
// It knows the envelope but not the hook payload: the caller's `Admit` runs on the relay's
// thread and says when the reply window opened and what the main thread should do.
//
// Threads: one relay thread does all socket work (accepting, reading requests, writing
// replies, waiting for acknowledgements); `start` and destruction happen on the main thread.
// Admitted messages and every reply completion reach the main thread through the Scheduler,
// which must outlive the server and every `RelayReply` it gave out. After the server is
// destroyed no admitted message is handed on; completions still arrive exactly once.
//
// Ownership: each accepted connection is one object owning its descriptor, held by the relay
// thread while it reads or writes and by the reply handle while the app decides, never by two
// holders at once, so a reply cannot reach a descriptor that was closed and reused.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bridge/RelayEnvelope.h"
#include "bridge/RelaySocket.h"
#include "core/Date.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"

namespace korvane {

// The reply side of one accepted connection. Copyable; the connection stays open while any
// copy lives and closes without a reply when the last copy goes. Callable from any thread.
class RelayReply {
  public:
    using Completion = std::function<void(bool delivered)>;

    // Writes `bytes` to the waiting client (followed by a newline and a wait for the 0x06
    // acknowledgement when the client asked for a receipt) when they are non-empty, shorter
    // than the message limit and the reply window is still open; empty bytes close the
    // connection without a reply. `completion` runs once, on the main thread: true only when
    // the acknowledgement arrived. A second call on the same connection completes false.
    void operator()(std::string bytes, Completion completion) const;

    struct State;
    explicit RelayReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  private:
    std::shared_ptr<State> m_state;
};

class RelayServer {
  public:
    struct Admission {
        // Start of the reply window (wall time); none when no reply may ever be written.
        std::optional<Date> created;
        // Runs on the main thread with the connection's reply handle.
        std::function<void(RelayReply)> handOff;
    };
    // Runs on the relay thread for every decoded envelope; no value closes the connection.
    using Admit = std::function<std::optional<Admission>(RelayEnvelope)>;

    // `clock` tells the wall time against which an admission's `created` is measured, and the
    // steady time of every deadline; the relay thread reads it.
    RelayServer(std::string path, Scheduler& mainThread, const Clock& clock,
                RelayTimings timings = {});
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Claims the socket path and listens. False when it is already listening, when another
    // instance holds the path, when a live, foreign or non-socket file is in the way, or when
    // any step fails (nothing is left behind then). A stale socket of this user is replaced.
    bool start(Admit admit);
    bool listening() const { return m_thread.joinable(); }
    const std::string& path() const { return m_path; }

    struct Core;

  private:
    void teardown();

    std::string m_path;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    RelayTimings m_timings;
    Fd m_lock;
    Fd m_listener;
    bool m_created = false;  // the socket file at m_path is ours (m_device, m_inode)
    dev_t m_device = 0;
    ino_t m_inode = 0;
    Lifeline m_lifeline;  // hand-offs still posted die with the server
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
};

}  // namespace korvane
