/*
 * Runs real programs through Subprocess and checks their pipes, their surroundings, how they are
 * stopped and which starts are refused. Several tests wrap a script with shell() and then wait in
 * readOutput() for a line, because a printed line proves that the script has got past its setup.
 * What the object itself cannot tell, such as open descriptors or the fate of a grandchild, is
 * read from /proc. The polling loops give up after kPatience seconds of real time, so a silent
 * child fails a test instead of hanging it.
 */
#include "platform/Subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/Files.h"
#include "support/FakeScheduler.h"

namespace korvane {
namespace {

constexpr double kPatience = 5.0;
const SystemClock kRealClock;

// The steady clock does not jump when the system time is set, so two readings can be subtracted; a
// single value has no meaning of its own.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The child's output up to its end, or until `lines` line feeds arrived.
std::string readOutput(Subprocess& child, size_t lines = SIZE_MAX) {
    std::string out;
    double deadline = seconds() + kPatience;
    // Line feeds are counted before a read, and a read takes up to 4096 bytes, so the result may
    // hold more than `lines` of them: with a limit of 1, "a\nb\n" written at once can come back
    // whole. Reaching the deadline returns what has arrived so far, with no error.
    while (seconds() < deadline &&
           static_cast<size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
        struct pollfd entry {
            child.output(), POLLIN, 0
        };
        // The 50 ms limit brings a quiet wait back to the deadline check; an interrupted poll
        // takes the same path.
        if (poll(&entry, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(child.output(), buffer, sizeof buffer);
        // Zero is the end of the pipe, which comes once the last copy of its write end is closed,
        // including copies held by the child's own children.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

Subprocess shell(const std::string& script) {
    auto child = Subprocess::start("/bin/sh", {"-c", script}, "/", kRealClock);
    EXPECT_TRUE(child);
    return std::move(*child);
}

std::set<int> nonCloexecDescriptors() {
    std::set<int> open;
    for (const std::string& name :
         listDirectory("/proc/self/fd").value_or(std::vector<std::string>{})) {
        int fd = std::stoi(name);
        int flags = fcntl(fd, F_GETFD);
        // A descriptor closed since the listing makes fcntl return -1 and is left out.
        if (flags >= 0 && !(flags & FD_CLOEXEC)) open.insert(fd);
    }
    return open;
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name sits in parentheses and may itself contain spaces or brackets, so the last
    // ')' is the fixed point. In "42 (sh) S 1" it is at index 6 and the state letter at 8. A
    // process that is gone gives empty text and so '-'.
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '-' : text[close + 2];
}

TEST(Subprocess, PipesCarryBothWaysAndClosingInputEndsTheChild) {
    auto child = Subprocess::start("/bin/cat", {}, "/", kRealClock);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->write("first line\n"));
    EXPECT_TRUE(child->write("second"));
    // cat ends only if no copy of the input's write end leaked into it.
    child->closeInput();
    EXPECT_EQ(readOutput(*child), "first line\nsecond");
    ASSERT_TRUE(child->waitFor(kPatience));
    ASSERT_TRUE(child->status());
    EXPECT_TRUE(WIFEXITED(*child->status()));
    EXPECT_EQ(WEXITSTATUS(*child->status()), 0);
}

TEST(Subprocess, ChildStartsInRootInItsOwnGroupWithStderrDiscarded) {
    // Taken before the child starts, so that descriptors opened by start() are not excused as the
    // test's own.
    std::set<int> inheritable = nonCloexecDescriptors();
    // The order of these commands is the order in which the lines are read below. Field 5 of the
    // stat line is the process group; cutting at spaces works because the name "sh" has none.
    Subprocess child = shell(
        "echo err >&2; pwd; echo $$; cut -d' ' -f5 /proc/$$/stat; readlink /proc/$$/fd/2; "
        "ls /proc/$$/fd");
    std::istringstream out(readOutput(child));
    std::string directory, pid, group, stderrTarget;
    std::getline(out, directory);
    std::getline(out, pid);
    std::getline(out, group);
    std::getline(out, stderrTarget);
    EXPECT_EQ(directory, "/");
    EXPECT_EQ(pid, std::to_string(child.pid()));
    EXPECT_EQ(group, pid);
    EXPECT_EQ(stderrTarget, "/dev/null");
    // Beyond 0, 1 and 2 the child holds only what the test process itself leaves inheritable.
    for (std::string fd; std::getline(out, fd);) {
        int number = std::stoi(fd);
        if (number > 2) {
            EXPECT_TRUE(inheritable.count(number)) << "leaked descriptor " << number;
        }
    }
}

TEST(Subprocess, WritingToAChildThatClosedItsInputFailsWithoutSigpipe) {
    // The line is printed after standard input is closed, so the write below cannot come too
    // early. The sleep keeps the child alive, which makes the closed pipe, not an exit, the cause
    // of the failure.
    Subprocess child = shell("exec 0<&-; echo closed; exec sleep 30");
    ASSERT_EQ(readOutput(child, 1), "closed\n");
    EXPECT_FALSE(child.write("anyone there?\n"));
    sigset_t pending;
    sigpending(&pending);
    // An unblocked SIGPIPE would by default have ended the test process; a blocked one would still
    // be pending here.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Subprocess, TerminateStopsAnOrdinaryChildWithSigterm) {
    // With exec the sleep replaces the shell, so the status checked below is that of the process
    // that got the signal.
    Subprocess child = shell("exec sleep 30");
    double started = seconds();
    child.terminate(kPatience);
    EXPECT_LT(seconds() - started, kPatience);
    ASSERT_TRUE(child.status());
    EXPECT_TRUE(WIFSIGNALED(*child.status()));
    EXPECT_EQ(WTERMSIG(*child.status()), SIGTERM);
}

TEST(Subprocess, TerminateKillsAGroupThatIgnoresSigtermAfterTheGrace) {
    // An ignored signal stays ignored across fork and exec, so the background sleep disregards
    // SIGTERM as well. Its pid is printed after the trap is set, so terminate() cannot arrive
    // before the trap.
    Subprocess child = shell("trap '' TERM; sleep 30 & echo $!; wait");
    std::string line = readOutput(child, 1);
    ASSERT_FALSE(line.empty());
    pid_t grandchild = std::stoi(line);

    double started = seconds();
    child.terminate(0.2);
    double took = seconds() - started;
    // The lower bound shows that the grace was waited out before the SIGKILL.
    EXPECT_GE(took, 0.2);
    EXPECT_LT(took, kPatience);
    ASSERT_TRUE(child.status());
    EXPECT_TRUE(WIFSIGNALED(*child.status()));
    EXPECT_EQ(WTERMSIG(*child.status()), SIGKILL);
    // The background sleep shared the group, so it got the SIGKILL too.
    double deadline = seconds() + kPatience;
    // waitpid works on direct children alone, so the grandchild is watched through /proc. A zombie
    // counts as dead, since reaping it is up to another process.
    while (processState(grandchild) != '-' && processState(grandchild) != 'Z' &&
           seconds() < deadline) {
        usleep(10000);
    }
    char state = processState(grandchild);
    EXPECT_TRUE(state == '-' || state == 'Z') << state;
}

TEST(Subprocess, TheGraceIsMeasuredOnTheClockGivenAtStart) {
    testing::FakeClock clock;
    // At 10 seconds a reading, the grace of 60 below is used up after about six readings, while
    // hardly any real time passes.
    clock.stepEachReading(10);
    auto started =
        Subprocess::start("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"}, "/", clock);
    ASSERT_TRUE(started);
    Subprocess child = std::move(*started);
    ASSERT_EQ(readOutput(child, 1), "ready\n");
    double began = seconds();
    child.terminate(60);  // a minute on the fake clock: a few readings
    EXPECT_LT(seconds() - began, kPatience);
    ASSERT_TRUE(child.status());
    EXPECT_TRUE(WIFSIGNALED(*child.status()));
    EXPECT_EQ(WTERMSIG(*child.status()), SIGKILL);
}

TEST(Subprocess, DestroyingTheObjectReapsTheChild) {
    pid_t pid;
    {
        Subprocess child = shell("exec sleep 30");
        pid = child.pid();
    }
    int status;
    // A child still running would give 0 and an unreaped one its pid; -1 with ECHILD means that it
    // has already been collected.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(processState(pid), '-');
}

TEST(Subprocess, StartRefusesWhatCannotRun) {
    // A path without a leading slash, the empty one included, is refused as relative. The other
    // rows have absolute paths and fail at the spawn: a missing program, a file that is not
    // executable, and a good program with a missing directory.
    struct Case {
        const char* path;
        const char* directory;
        Subprocess::StartFailure failure;
    } cases[] = {
        {"sh", "/", Subprocess::StartFailure::relativePath},
        {"", "/", Subprocess::StartFailure::relativePath},
        {"/nonexistent/korvane-test", "/", Subprocess::StartFailure::spawn},
        {"/etc/passwd", "/", Subprocess::StartFailure::spawn},
        {"/bin/sh", "/nonexistent/korvane-folder", Subprocess::StartFailure::spawn},
    };
    for (const Case& c : cases) {
        auto child = Subprocess::start(c.path, {"-c", "true"}, c.directory, kRealClock);
        ASSERT_FALSE(child) << c.path;
        EXPECT_EQ(child.error(), c.failure) << c.path;
    }
}

}  // namespace
}  // namespace korvane
