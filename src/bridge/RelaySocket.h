#pragma once
// Socket plumbing shared by both sides of the relay: the Unix-domain address, the peer check,
// the time limits, and reads and writes bounded by an overall deadline rather than by a
// per-call time-out, so a peer that trickles bytes cannot hold a thread past its deadline.
// Deadlines are readings of the caller's steady clock (`Clock::steady()`); the waits in between
// are real polls, each no longer than what the clock says is left.
// Sockets are used non-blocking (MSG_DONTWAIT) and written with MSG_NOSIGNAL. Descriptors are
// owned by the caller's `Fd`; these helpers never close anything. Any thread.

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace korvane {

// Every time limit of the relay, in seconds; tests shorten them.
struct RelayTimings {
    double send = 2;             // one whole write, either side (and a client's connect)
    double request = 2;          // the server reading one whole request
    double acknowledgement = 2;  // the server waiting for the 0x06 after a reply
    double plainReply = 2;       // a client that does not wait for an answer
    double interactiveReply = 55;
    double replyWindow = 45;  // a reply is written only this long after the request's creation
};

// The longest socket path accepted, in bytes, on every platform the relay speaks to.
inline constexpr size_t kRelayMaxPathBytes = 103;

struct RelayAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};
// No value for an empty path, a path with a zero byte or one longer than kRelayMaxPathBytes.
std::optional<RelayAddress> relayAddress(const std::string& path);

// A new Unix-domain stream socket, close-on-exec (and non-blocking when asked).
enum class Blocking { yes, no };
Fd relaySocket(Blocking blocking);

// Whether the connected peer runs as this process's real user (SO_PEERCRED).
bool peerIsSameUser(int fd);

// Waits until `fd` has one of `events` or the deadline passes; false on time-out or error.
bool waitFor(int fd, short events, double deadline, const Clock& clock);

// Writes all of `bytes` before the deadline; false on any error or time-out.
bool sendAll(int fd, std::string_view bytes, double deadline, const Clock& clock);

// The receive loop: collects a message in 8192-byte receives until it is complete, giving up
// when more than kRelayMessageLimit bytes arrive. `atNewline` completes it when a receive
// leaves a newline as the last byte (or at the end of stream); `atEnd` only at the end of
// stream.
class MessageReader {
  public:
    enum class Stop { atNewline, atEnd };
    enum class Status { pending, complete, failed };

    explicit MessageReader(Stop stop) : m_stop(stop) {}
    // Receives what is available now without blocking.
    Status receive(int fd);
    std::string take() { return std::move(m_data); }

  private:
    Stop m_stop;
    std::string m_data;
};

// `MessageReader::receive` and `waitFor` until complete, failed or past the deadline.
std::optional<std::string> receiveMessage(int fd, MessageReader::Stop stop, double deadline,
                                          const Clock& clock);

}  // namespace korvane
