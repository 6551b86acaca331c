/*
 * Builds Unix-domain addresses and sockets, and moves bytes over them within a deadline. `sendAll`
 * and `receiveMessage` try the system call first and go to `waitFor` only when it would block, so
 * the clock is read just before each wait. `receiveMessage` drives a `MessageReader`, which keeps
 * the partial message between receives.
 */
#include "bridge/RelaySocket.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "bridge/RelayEnvelope.h"
#include "platform/Clock.h"

namespace korvane {

std::optional<RelayAddress> relayAddress(const std::string& path) {
    if (path.empty() || path.size() > kRelayMaxPathBytes || path.find('\0') != std::string::npos)
        return std::nullopt;
    RelayAddress out;
    static_assert(sizeof(out.address.sun_path) > kRelayMaxPathBytes);
    out.address.sun_family = AF_UNIX;
    std::memcpy(out.address.sun_path, path.data(), path.size());
    out.address.sun_path[path.size()] = '\0';
    // The length counts the zero after the path too: with `sun_path` at offset 2, a 10-byte path
    // gives 2 + 10 + 1 = 13.
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return out;
}

Fd relaySocket(Blocking blocking) {
    int type = SOCK_STREAM | SOCK_CLOEXEC | (blocking == Blocking::no ? SOCK_NONBLOCK : 0);
    return Fd(::socket(AF_UNIX, type, 0));
}

bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof credentials && credentials.uid == getuid();
}

bool waitFor(int fd, short events, double deadline, const Clock& clock) {
    for (;;) {
        double left = deadline - clock.steady();
        if (left <= 0) return false;
        pollfd entry{fd, events, 0};
        // Rounded up because a cut-off 0.4 ms would poll for 0 ms and spin until the deadline. A
        // poll that times out loops back, and the clock decides whether time is really up.
        int result = ::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000)));
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Errors and hang-ups count as ready: the next call reports them.
        if (result > 0) return true;
    }
}

bool sendAll(int fd, std::string_view bytes, double deadline, const Clock& clock) {
    while (!bytes.empty()) {
        // MSG_DONTWAIT makes a full buffer report EAGAIN even on a blocking socket, which keeps
        // the wait under the deadline. A send may take only part of the bytes; the rest goes round
        // again.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            if (!waitFor(fd, POLLOUT, deadline, clock)) return false;
            continue;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

MessageReader::Status MessageReader::receive(int fd) {
    for (;;) {
        size_t had = m_data.size();
        // Makes room for a whole chunk, then shrinks to what arrived: with 100 bytes held, a
        // receive of 50 leaves 150, and an error or end of stream leaves the 100 untouched.
        m_data.resize(had + kRelayReceiveChunk);
        ssize_t n = ::recv(fd, m_data.data() + had, kRelayReceiveChunk, MSG_DONTWAIT);
        m_data.resize(had + static_cast<size_t>(n > 0 ? n : 0));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return Status::pending;
            return Status::failed;
        }
        // A peer that closes without sending anything completes an empty message, which callers
        // must tell apart from no value.
        if (n == 0) return Status::complete;
        // Tested before the newline, so an oversized message fails even when it ends properly.
        if (m_data.size() > kRelayMessageLimit) return Status::failed;
        // Only the last byte held counts: "a\nb" keeps reading, and the final newline stays in the
        // data that `take` returns.
        if (m_stop == Stop::atNewline && m_data.back() == kRelayTerminator) return Status::complete;
    }
}

std::optional<std::string> receiveMessage(int fd, MessageReader::Stop stop, double deadline,
                                          const Clock& clock) {
    MessageReader reader(stop);
    for (;;) {
        switch (reader.receive(fd)) {
            case MessageReader::Status::complete:
                return reader.take();
            case MessageReader::Status::failed:
                return std::nullopt;
            case MessageReader::Status::pending:
                if (!waitFor(fd, POLLIN, deadline, clock)) return std::nullopt;
                break;
        }
    }
}

}  // namespace korvane
