#include "cli/UsageCommands.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "usage/UsageSnapshot.h"

namespace korvane {
namespace {

// Waits until `fd` is ready for `events`, for descriptors opened non-blocking by the caller.
bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        int n = ::poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Keeps a write to a closed pipe from killing the process before the snapshot is recorded:
// SIGPIPE is blocked on this thread while the mode runs, and one it raised is taken back.
class PipeSignalGuard {
  public:
    PipeSignalGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalGuard() {
        if (!m_blocked) return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            timespec zero{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

  private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_blocked = false;
    bool m_wasPending = false;
};

// Reads `inFd` to its end, echoing every byte to `echoFd` (when it is not -1), and returns the
// first kMaxStatusLine + 1 bytes: enough for the parser to tell input over its limit. No value
// when the input could not be read to its end, since a cut document must not be recorded.
std::optional<std::string> readInput(int inFd, int echoFd) {
    constexpr size_t kKeep = UsageSnapshot::kMaxStatusLine + 1;
    std::string kept;
    bool echoing = echoFd >= 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(inFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(inFd, POLLIN)) continue;
            return std::nullopt;
        }
        if (n == 0) return kept;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        if (echoing) echoing = writeAll(echoFd, chunk);
        if (kept.size() < kKeep) kept.append(chunk.substr(0, kKeep - kept.size()));
    }
}

void record(const std::optional<std::string>& input, const std::string& source,
            const std::string& home) {
    if (!input) return;
    if (auto snapshot = UsageSnapshot::parse(*input, source, SystemClock().now()))
        (void)snapshot->save(home);  // the modes end normally whatever the save gives
}

}  // namespace

int runStatusline(int inFd, int outFd, const std::string& home) {
    PipeSignalGuard guard;
    record(readInput(inFd, outFd), "Claude Code", home);
    return 0;
}

int runUsage(const std::string& source, int inFd, const std::string& home) {
    record(readInput(inFd, -1), source, home);
    return 0;
}

}  // namespace korvane
