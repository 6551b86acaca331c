/*
 * Launches a child on two pipes and keeps its pid until it is reaped. `start` prepares pipes, file
 * actions and attributes, and builds the object only after the spawn succeeded. `exited` is the
 * non-blocking reaping step; `waitFor` polls it, and `terminate` uses both to escalate from
 * SIGTERM to SIGKILL. Once the child is reaped no signal goes to its pid, because the system may
 * have given that number to another process.
 */
#include "platform/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace korvane {

namespace {

// Remembers whether init succeeded, because destroying an uninitialised actions object is
// undefined.
struct SpawnActions {
    posix_spawn_file_actions_t value;
    bool ok = posix_spawn_file_actions_init(&value) == 0;
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&value);
    }
};

struct SpawnAttributes {
    posix_spawnattr_t value;
    bool ok = posix_spawnattr_init(&value) == 0;
    ~SpawnAttributes() {
        if (ok) posix_spawnattr_destroy(&value);
    }
};

// O_CLOEXEC is set as the pipe is made, so a process spawned by another thread meanwhile cannot
// keep an end open across exec and hide the end of file.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

}  // namespace

Expected<Subprocess, Subprocess::StartFailure> Subprocess::start(
    const std::string& path, const std::vector<std::string>& arguments,
    const std::string& directory, const Clock& clock) {
    if (path.empty() || path[0] != '/') return fail(StartFailure::relativePath);

    Fd childInput, input, output, childOutput;
    if (!makePipe(childInput, input) || !makePipe(output, childOutput)) {
        return fail(StartFailure::pipes);
    }

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!actions.ok || !attributes.ok) return fail(StartFailure::spawn);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    bool ok = posix_spawn_file_actions_adddup2(&actions.value, childInput.get(), 0) == 0 &&
              posix_spawn_file_actions_adddup2(&actions.value, childOutput.get(), 1) == 0 &&
              posix_spawn_file_actions_addopen(&actions.value, 2, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addchdir_np(&actions.value, directory.c_str()) == 0;

    // Blocked and ignored signals survive exec, so the child gets an empty mask and default
    // dispositions whatever the parent had set. The process group of 0 means "its own pid", which
    // `terminate` relies on when it signals -m_pid.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    ok =
        ok &&
        posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                        POSIX_SPAWN_SETSIGDEF) == 0 &&
        posix_spawnattr_setpgroup(&attributes.value, 0) == 0 &&
        posix_spawnattr_setsigmask(&attributes.value, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes.value, &defaults) == 0;
    if (!ok) return fail(StartFailure::spawn);

    // The pointers borrow the buffers of `path` and `arguments`, which outlive the spawn call.
    // Arguments {"-v"} become {path, "-v", nullptr}.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions.value, &attributes.value, argv.data(), environ) !=
        0) {
        return fail(StartFailure::spawn);
    }
    return Subprocess(pid, std::move(input), std::move(output), clock);
}

// A pid of -1 makes `exited` true for the source, so its destructor neither signals nor reaps the
// child that moved here.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : m_pid(other.m_pid),
      m_input(std::move(other.m_input)),
      m_output(std::move(other.m_output)),
      m_clock(other.m_clock),
      m_reaped(other.m_reaped),
      m_status(other.m_status) {
    other.m_pid = -1;
}

// The child held so far is ended before its pid is overwritten, or nobody could reap it. This can
// block for the whole default grace.
Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        terminate();
        m_pid = other.m_pid;
        m_input = std::move(other.m_input);
        m_output = std::move(other.m_output);
        m_clock = other.m_clock;
        m_reaped = other.m_reaped;
        m_status = other.m_status;
        other.m_pid = -1;
    }
    return *this;
}

// The pipes close before the signal, so a child waiting for input sees its end and one blocked on
// output is released.
Subprocess::~Subprocess() {
    m_input.reset();
    m_output.reset();
    terminate();
}

bool Subprocess::write(std::string_view bytes) {
    if (!m_input) return false;
    // A pipe has no MSG_NOSIGNAL: block SIGPIPE for this thread around the write and take
    // back the signal an EPIPE raised, unless one was pending already.
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    // The pipe is blocking, so this waits while the child leaves it full. A write may be partial:
    // if 60 of 100 bytes go through, the next round offers the remaining 40. A false result can
    // therefore follow bytes already sent.
    bool ok = true;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_input.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE && !alreadyPending) {
                struct timespec zero {};
                int taken;
                do {
                    taken = sigtimedwait(&pipeSignal, nullptr, &zero);
                } while (taken < 0 && errno == EINTR);
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Must come after the signal was taken: unblocking SIGPIPE while it is pending would deliver
    // it, which by default ends the process.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

bool Subprocess::exited() {
    if (m_pid < 0 || m_reaped) return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(m_pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == m_pid) {
        m_reaped = true;
        m_status = status;
    } else if (got < 0) {
        m_reaped = true;  // ECHILD: not ours to wait for any more
    }
    return m_reaped;
}

// The child is checked before the deadline, so `waitFor(0)` still reaps one that has already
// exited.
bool Subprocess::waitFor(double seconds) {
    double deadline = m_clock->steady() + seconds;
    while (!exited()) {
        if (m_clock->steady() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Subprocess::terminate(double grace) {
    if (exited()) return;
    // The child leads its own group (pgid = pid); while it is unreaped the id cannot be reused.
    kill(-m_pid, SIGTERM);
    if (waitFor(grace)) return;
    // SIGKILL cannot be caught or ignored, so the wait below can block without a deadline of its
    // own.
    kill(-m_pid, SIGKILL);
    int status = 0;
    pid_t got;
    do {
        got = waitpid(m_pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    m_reaped = true;
    if (got == m_pid) m_status = status;
}

}  // namespace korvane
