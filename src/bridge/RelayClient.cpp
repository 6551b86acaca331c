/*
 * Carries one hook call over a blocking socket: encode the envelope, connect within a time limit,
 * check the peer's user, send, then read until the server closes its side. An awaited reply must
 * end in a newline; it is stripped, passed to `deliver` and only then acknowledged. Each phase
 * gets its own deadline on the steady clock.
 */
#include "bridge/RelayClient.h"

#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <cmath>

#include "bridge/RelayEnvelope.h"

namespace korvane {
namespace {

bool setSendTimeout(int fd, double seconds) {
    // The kernel reads a zero SO_SNDTIMEO as no limit at all, so time that has run out must fail
    // here. A value of 0.25 becomes 0 s and 250000 µs.
    if (seconds <= 0) return false;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(seconds);
    limit.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
    // Less than a microsecond truncates to zero in both fields, which would again mean no limit.
    if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// A blocking connect bounded by the send time-out: a server whose backlog is full makes the
// connect wait, and the hook must not wait longer than that.
bool connectWithin(int fd, const RelayAddress& address, double seconds, const Clock& clock) {
    double deadline = clock.steady() + seconds;
    for (;;) {
        if (!setSendTimeout(fd, deadline - clock.steady())) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0)
            return true;
        // A connect interrupted by a signal can still complete; the retry then reports EISCONN,
        // which is success.
        if (errno == EISCONN) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

std::optional<std::string> sendToRelay(const std::string& path, std::string_view input,
                                       const std::string& provider, Interactive interactiveCall,
                                       const RelayDeliver& deliver, const Clock& clock,
                                       const RelayTimings& timings) {
    bool interactive = interactiveCall == Interactive::yes;
    bool awaited = interactive && static_cast<bool>(deliver);
    RelayEnvelope envelope{provider, interactive, std::string(input),
                           awaited ? std::optional<bool>(true) : std::nullopt};
    std::optional<std::string> request = encodeEnvelope(envelope);
    if (!request || request->size() >= kRelayMessageLimit) return std::nullopt;
    // The newline ends an awaited request because the sending side must stay open for the
    // acknowledgement. Otherwise the shutdown after sending marks the end.
    if (awaited) *request += kRelayTerminator;

    Fd socket = relaySocket(Blocking::yes);
    if (!socket) return std::nullopt;
    std::optional<RelayAddress> address = relayAddress(path);
    if (!address) return std::nullopt;
    if (!connectWithin(socket.get(), *address, timings.send, clock)) return std::nullopt;
    // The server must be this user's before a byte of the hook's input moves.
    if (!peerIsSameUser(socket.get())) return std::nullopt;

    if (!sendAll(socket.get(), *request, clock.steady() + timings.send, clock)) return std::nullopt;
    if (!awaited) ::shutdown(socket.get(), SHUT_WR);

    double wait = interactive ? timings.interactiveReply : timings.plainReply;
    std::optional<std::string> received =
        receiveMessage(socket.get(), MessageReader::Stop::atEnd, clock.steady() + wait, clock);
    if (!received) return std::nullopt;
    // An empty answer means the server closed without a decision; it is returned without calling
    // `deliver` or acknowledging.
    if (!awaited || received->empty()) return received;

    // At least one body byte and the newline are required, so a reply cut off midway is refused.
    if (received->size() < 2 || received->back() != kRelayTerminator) return std::nullopt;
    received->pop_back();
    if (!deliver(*received)) return std::nullopt;
    const char acknowledgement = kRelayAcknowledgement;
    if (!sendAll(socket.get(), std::string_view(&acknowledgement, 1), clock.steady() + timings.send,
                 clock))
        return std::nullopt;
    return received;
}

}  // namespace korvane
