#include "cli/HookCommand.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bridge/LocalRelay.h"
#include "platform/Files.h"

namespace korvane {
namespace {

// Waits until a descriptor the caller opened non-blocking has input (or its end).
bool waitForInput(int fd) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Reads to the end of input, keeping at most `keep` bytes; the rest is drained so the agent
// writing to us never sees a broken pipe. A non-blocking input with nothing yet to read is
// waited for: only a read of 0 bytes is its end.
std::string readInput(int fd, size_t keep) {
    std::string kept;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitForInput(fd)) continue;
            break;
        }
        if (n == 0) break;
        size_t room = keep - std::min(keep, kept.size());
        kept.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    return kept;
}

}  // namespace

int runHook(const std::vector<std::string>& args, int inFd, int outFd, const HookOptions& options) {
    // A closed standard output or socket must fail a write, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (args.empty() || (args[0] != "hook" && args[0] != "event")) return 0;
    std::string provider;
    if (args[0] == "event")
        provider = "custom";
    else if (args.size() > 1)
        provider = args[1];
    bool interactive =
        provider != "custom" && std::find(args.begin(), args.end(), "--interactive") != args.end();

    std::string input = readInput(inFd, kRelayMessageLimit + 1);
    // Input this large can never fit in an envelope.
    if (input.size() > kRelayMessageLimit) return 0;

    LocalRelay relay(options.socketPath ? *options.socketPath : LocalRelay::defaultPath(),
                     options.timings);
    relay.send(input, provider, interactive ? Interactive::yes : Interactive::no,
               [outFd](std::string_view body) { return writeAll(outFd, body); });
    return 0;
}

}  // namespace korvane
