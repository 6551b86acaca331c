#include "cli/UsageCommands.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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

// The first part of an input: all of it when `end` is `complete`; with `overLimit` more than
// kMaxStatusLine bytes were read and more may follow; with `failed` a read failed.
struct InputHead {
    enum class End { complete, overLimit, failed };
    std::string bytes;
    End end = End::complete;
};

// Reads `inFd` until its end or until the bytes read are more than any snapshot may be.
InputHead readHead(int inFd) {
    InputHead head;
    char buffer[65536];
    while (head.bytes.size() <= UsageSnapshot::kMaxStatusLine) {
        ssize_t n = ::read(inFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(inFd, POLLIN)) continue;
            head.end = InputHead::End::failed;
            return head;
        }
        if (n == 0) return head;
        head.bytes.append(buffer, static_cast<size_t>(n));
    }
    head.end = InputHead::End::overLimit;
    return head;
}

// Copies the rest of `inFd` to `echoFd` (dropping it when that is -1 or stops taking bytes),
// so the agent writing to us never sees a broken pipe.
void passRest(int inFd, int echoFd) {
    bool echoing = echoFd >= 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(inFd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(inFd, POLLIN)) continue;
            return;
        }
        if (n == 0) return;
        if (echoing) echoing = writeAll(echoFd, std::string_view(buffer, static_cast<size_t>(n)));
    }
}

// Records the snapshot of a whole input; a cut or oversized one is never recorded.
void record(const InputHead& head, const std::string& source, const std::string& home) {
    if (head.end != InputHead::End::complete) return;
    if (auto snapshot = UsageSnapshot::parse(head.bytes, source, SystemClock().now()))
        (void)snapshot->save(home);  // the modes end normally whatever the save gives
}

}  // namespace

int runStatusline(int inFd, int outFd, const std::string& home) {
    PipeSignalGuard guard;
    // The snapshot is saved before anything is echoed, so an output that never drains cannot
    // keep it from being recorded.
    InputHead head = readHead(inFd);
    record(head, "Claude Code", home);
    bool echoing = writeAll(outFd, head.bytes);
    if (head.end == InputHead::End::overLimit) passRest(inFd, echoing ? outFd : -1);
    return 0;
}

int runUsage(const std::string& source, int inFd, const std::string& home) {
    InputHead head = readHead(inFd);
    record(head, source, home);
    if (head.end == InputHead::End::overLimit) passRest(inFd, -1);
    return 0;
}

}  // namespace korvane
