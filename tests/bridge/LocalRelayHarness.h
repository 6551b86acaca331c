#pragma once
// Shared pieces of the relay tests: a main thread to pump, raw sockets that speak the wire
// format byte by byte (or misbehave), and counters of the process's descriptors and threads.
// Every test puts its socket in its own temporary folder.

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/RelayEnvelope.h"
#include "bridge/RelaySocket.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"

namespace korvane {
inline void PrintTo(const RelayEnvelope& envelope, std::ostream* out) {
    *out << "{provider \"" << envelope.provider << "\", interactive " << envelope.interactive
         << ", " << envelope.input.size() << " input bytes, receipt "
         << (envelope.receipt ? (*envelope.receipt ? "true" : "false") : "absent") << "}";
}
}  // namespace korvane

namespace korvane::testing {

// The sockets and threads of these tests run on real time.
inline const SystemClock kRealClock{};
inline double realNow() {
    return kRealClock.steady();
}

// Runs the loop's tasks on this thread until `done()` holds or `seconds` pass.
inline bool pumpUntil(EventLoop& loop, const std::function<bool()>& done, double seconds = 20) {
    double deadline = realNow() + seconds;
    while (!done()) {
        if (realNow() > deadline) return false;
        loop.runFor(0.005);
    }
    return true;
}

inline size_t countEntries(const char* folder) {
    size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}
inline size_t openDescriptors() {
    return countEntries("/proc/self/fd") - 1;  // less the one listing the folder
}
inline size_t threadCount() {
    return countEntries("/proc/self/task");
}
// Threads end a moment after they were joined or signalled; waits until the count settles.
inline bool threadsSettleAt(size_t expected, double seconds = 5) {
    double deadline = realNow() + seconds;
    while (threadCount() != expected) {
        if (realNow() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A blocking client socket connected to `path`; invalid when the connection failed.
inline Fd connectRaw(const std::string& path) {
    std::optional<RelayAddress> address = relayAddress(path);
    if (!address) return Fd();
    Fd fd = relaySocket(Blocking::yes);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address),
                  address->length) != 0)
        return Fd();
    return fd;
}

inline bool writeRaw(int fd, std::string_view bytes) {
    return sendAll(fd, bytes, realNow() + 10, kRealClock);
}

struct RawRead {
    enum class End { endOfStream, reset, timeout, error };
    std::string bytes;
    End end = End::error;
};
// Reads until the end of stream, an error or `seconds` without the end.
inline RawRead readRaw(int fd, double seconds = 10) {
    RawRead out;
    double deadline = realNow() + seconds;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            out.bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            out.end = RawRead::End::endOfStream;
            return out;
        }
        if (errno == EINTR) continue;
        if (errno == ECONNRESET) {
            out.end = RawRead::End::reset;
            return out;
        }
        if (errno != EAGAIN) return out;
        if (!waitFor(fd, POLLIN, deadline, kRealClock)) {
            out.end = RawRead::End::timeout;
            return out;
        }
    }
}

// An encoded envelope as a client writes it, with the newline when `newline`.
inline std::string requestBytes(std::string provider, std::string input, bool interactive,
                                std::optional<bool> receipt, bool newline) {
    std::string bytes =
        encodeEnvelope(RelayEnvelope{std::move(provider), interactive, std::move(input), receipt})
            .value();
    if (newline) bytes += kRelayTerminator;
    return bytes;
}

}  // namespace korvane::testing
