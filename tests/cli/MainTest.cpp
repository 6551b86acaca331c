// The korvane executable run as a child with hostile standard streams: a reader that went
// away, a closed standard output, a non-blocking input that is not ready yet, and an output
// that never drains.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/LocalRelayHarness.h"
#include "bridge/RelayServer.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "support/DesktopFixtures.h"
#include "support/FixtureHome.h"

extern char** environ;

namespace korvane {
namespace {

using testing::FixtureHome;
using testing::pumpUntil;

const std::string kStatusLine =
    R"({"model":{"id":"claude-x"},"rate_limits":{"five_hour":{"used_percentage":12,"resets_at":1900000000}}})";

// Both ends are close-on-exec, so the child gets only the copies that dup2 places. Otherwise it
// would hold the opposite ends too, and closing them here would not end its input or break its
// output.
struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = Fd(fds[0]);
        write = Fd(fds[1]);
    }
    Fd read;
    Fd write;
};

// Blocks until the other side closes. An interrupted read is repeated; other errors end the text
// just as the end of input does.
std::string readAllFrom(int fd) {
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// The executable beside the test executables, with HOME and the runtime folder in `home`.
class Korvane {
  public:
    // Prepares the private runtime folder in which the socket will lie. The mode is set again with
    // chmod because mkdir applies the umask and leaves an existing folder as it is. The home is
    // kept by reference and must outlive this object.
    explicit Korvane(const FixtureHome& home) : m_home(home) {
        ::mkdir(home.at("run").c_str(), 0700);
        ::chmod(home.at("run").c_str(), 0700);
    }
    ~Korvane() {
        // A pid of -1 means that no child is left to end. The check matters: kill with -1 would
        // signal every process the user may signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);  // a test that failed part way
        // Reaps the killed child so that no zombie is left.
        exitStatus();
    }

    std::string socketPath() const {
        return m_home.at("run/Korvane-" + std::to_string(::getuid()) + ".sock");
    }

    // Starts korvane with `args`; `arrange` places the child's standard descriptors.
    void start(const std::vector<std::string>& args,
               const std::function<void(posix_spawn_file_actions_t*)>& arrange) {
        const std::string binary =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvane").string();
        std::vector<std::string> words{binary};
        words.insert(words.end(), args.begin(), args.end());
        // The child gets these four variables and nothing from the tester's environment.
        std::vector<std::string> env{"HOME=" + m_home.path(), "XDG_RUNTIME_DIR=" + m_home.at("run"),
                                     "XDG_CONFIG_HOME=" + m_home.at(".config"),
                                     "XDG_DATA_HOME=" + m_home.at(".local/share")};
        // These arrays point into the strings of `words` and `env`, so neither vector may change
        // before the spawn.
        std::vector<char*> argv, envp;
        for (auto& w : words)
            argv.push_back(w.data());
        // Both arrays must end with a null pointer, as exec expects.
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        arrange(&actions);
        int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        // Released before the assertion, which leaves this method when the spawn has failed.
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << binary;
    }

    pid_t pid() const { return m_pid; }

    // The exit status, or 128 + the signal that ended the process.
    int exitStatus() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the pid may be given to another process, so it is forgotten and the
        // destructor will not kill it.
        m_pid = -1;
        // A child ended by SIGPIPE, signal 13, gives 141, which cannot be mistaken for a normal
        // exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Asks without blocking: waitpid gives 0 while the child runs. A true result has already
    // reaped the child and dropped its status, so exitStatus() must not be called afterwards.
    bool hasExited() {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done != m_pid) return false;
        m_pid = -1;
        return true;
    }

  private:
    const FixtureHome& m_home;
    pid_t m_pid = -1;
};

// A file holding `bytes`, as the child's standard input.
std::string inputFile(FixtureHome& home, const std::string& bytes) {
    return home.write("input", bytes);
}

TEST(Main, EveryModeExitsZeroWhenItsReaderHasGone) {
    const std::vector<std::vector<std::string>> modes = {
        {"--check"}, {"statusline"}, {"usage", "Claude Code"}, {"hook", "claude", "--interactive"},
        {"event"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode[0]);
        FixtureHome home;
        const std::string input = inputFile(home, kStatusLine);
        Pipe out;
        Korvane korvane(home);
        // Standard input comes from a file and standard output goes to the pipe whose reader is
        // about to go away.
        korvane.start(mode, [&](posix_spawn_file_actions_t* a) {
            posix_spawn_file_actions_addopen(a, 0, input.c_str(), O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(a, out.write.get(), 1);
        });
        out.read.reset();  // `korvane ... | true`
        out.write.reset();
        // Ending by SIGPIPE would give 141 here, so each mode has to survive the broken pipe and
        // still report success.
        EXPECT_EQ(korvane.exitStatus(), 0);
    }
}

// Everything written until the writing end closes; no value when nothing ends it in time.
std::optional<std::string> readUntilClosed(int fd, int timeoutMs) {
    std::string out;
    char buffer[8192];
    for (;;) {
        // The time limit applies to each wait for more data, not to the whole output.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<size_t>(n));
    }
}

TEST(Main, CheckReturnsWithFifosAtAndBesideTheDatabases) {
    FixtureHome home;
    testing::writeOpenCodeDatabase(home, {});
    // SQLite looks for a rollback journal under this name, and opening a FIFO that has no writer
    // can block for good.
    home.fifo(std::string(paths::kOpenCodeDatabase) + "-journal");
    home.mkdir(paths::kMiniMaxSqlite);
    // Here the database path itself leads to a FIFO, through a symbolic link.
    home.symlink(paths::kMiniMaxDatabase, home.fifo("pipe"));
    Pipe out;
    Korvane korvane(home);
    korvane.start({"--check"}, [&](posix_spawn_file_actions_t* a) {
        posix_spawn_file_actions_addopen(a, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(a, out.write.get(), 1);
    });
    // The parent's copy must be closed, or the reader would never see the end of the output.
    out.write.reset();
    auto printed = readUntilClosed(out.read.get(), 30000);
    // If this fails, the destructor of `korvane` kills the blocked child.
    ASSERT_TRUE(printed) << "--check blocked on a FIFO";
    EXPECT_NE(printed->find("Read seconds "), std::string::npos) << *printed;
    EXPECT_EQ(korvane.exitStatus(), 0);
}

// A relay server at the runtime folder's socket that answers every call.
class MainRelayTest : public ::testing::Test {
  protected:
    // Envelopes and completions are both guarded by the mutex. The lock taken on admission ends
    // with that callback, so the completion takes its own.
    void SetUp() override {
        ASSERT_TRUE(server.start([this](RelayEnvelope envelope) {
            std::lock_guard lock(mutex);
            envelopes.push_back(envelope);
            return RelayServer::Admission{clock.now(), [this](RelayReply reply) {
                                              reply(answer, [this](bool delivered) {
                                                  std::lock_guard held(mutex);
                                                  completions.push_back(delivered);
                                              });
                                          }};
        }));
    }

    bool completed() {
        std::lock_guard lock(mutex);
        return !completions.empty();
    }

    FixtureHome home;
    // Declared before the server, which needs the socket path from it and the runtime folder made
    // by its constructor.
    Korvane korvane{home};
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    SystemClock clock;
    RelayServer server{korvane.socketPath(), *loop, clock};
    std::string answer = "{\"reply\":true}";
    std::mutex mutex;
    std::vector<RelayEnvelope> envelopes;
    std::vector<bool> completions;
};

TEST_F(MainRelayTest, AClosedStandardOutputIsNotTakenByTheHookSocket) {
    const std::string input = inputFile(home, "{\"tool\":\"Bash\"}");
    korvane.start({"hook", "claude", "--interactive"}, [&](posix_spawn_file_actions_t* a) {
        posix_spawn_file_actions_addopen(a, 0, input.c_str(), O_RDONLY, 0);
        // With descriptor 1 closed, the next file or socket the child opens could be given that
        // number, and text meant for standard output would then go into it.
        posix_spawn_file_actions_addclose(a, 1);
    });
    ASSERT_TRUE(pumpUntil(
        *loop, [&] { return completed(); }, 30));
    EXPECT_EQ(korvane.exitStatus(), 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].input, "{\"tool\":\"Bash\"}");
    // The answer went to the null device in place of the closed output, not into the socket.
    EXPECT_TRUE(completions[0]);
}

// Whether the process is blocked in poll, as /proc shows its current system call.
bool isPolling(pid_t pid) {
    // The first field is the number of the system call the process is blocked in. For a running
    // process the file holds a word instead, so the read fails and the answer is false.
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(file >> number)) return false;
#ifdef SYS_poll
    // Some architectures have only ppoll, so poll is tested just where it is defined.
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

TEST_F(MainRelayTest, AHookWaitsForANonBlockingInputThatIsNotReadyYet) {
    Pipe in, out;
    // The flag belongs to the open pipe end and not to the descriptor number, so the child's copy
    // made by dup2 is non-blocking as well.
    ASSERT_EQ(::fcntl(in.read.get(), F_SETFL, O_NONBLOCK), 0);
    korvane.start({"hook", "claude", "--interactive"}, [&](posix_spawn_file_actions_t* a) {
        posix_spawn_file_actions_adddup2(a, in.read.get(), 0);
        posix_spawn_file_actions_adddup2(a, out.write.get(), 1);
    });
    in.read.reset();
    out.write.reset();
    // Nothing is written until the hook waits for it; ending instead loses the request.
    bool exited = false;
    // Waiting for the poll ensures that the child has found its input empty before anything is
    // written. The exit check ends the loop for a child that gave up instead.
    while (!isPolling(korvane.pid())) {
        if ((exited = korvane.hasExited())) break;
        std::this_thread::yield();
    }
    ASSERT_FALSE(exited) << "the hook ended before its input arrived";
    const std::string input = "{\"tool\":\"Edit\"}";
    ASSERT_EQ(::write(in.write.get(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    // The hook sends its request only after the end of its input, so this has to come before the
    // wait below.
    in.write.reset();
    ASSERT_TRUE(pumpUntil(
        *loop, [&] { return completed(); }, 30));
    // Reading ends when the child exits and its copy of the output closes; the parent's copy was
    // closed above.
    EXPECT_EQ(readAllFrom(out.read.get()), answer);
    EXPECT_EQ(korvane.exitStatus(), 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].input, input);
    EXPECT_TRUE(completions[0]);
}

TEST(Main, StatuslineSavesItsSnapshotBeforeEchoingToAnOutputThatDoesNotDrain) {
    FixtureHome home;
    // Far more than the pipe holds, still within the status line's limit.
    const std::string statusLine = kStatusLine + std::string(200000, ' ');
    const std::string input = inputFile(home, statusLine);
    Pipe out;
    // Shrinks the pipe so that the echo of over 200000 bytes blocks early. The call returns the
    // size actually set, hence the test for a positive number.
    ASSERT_GT(::fcntl(out.write.get(), F_SETPIPE_SZ, 4096), 0);
    Korvane korvane(home);
    korvane.start({"statusline"}, [&](posix_spawn_file_actions_t* a) {
        posix_spawn_file_actions_addopen(a, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(a, out.write.get(), 1);
    });
    out.write.reset();
    // The first echoed byte: by then the snapshot must be on disk.
    pollfd p{out.read.get(), POLLIN, 0};
    // One readable byte shows that echoing has begun. As nothing is read yet, the child cannot get
    // through the rest before the file is checked.
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    struct stat st {};
    const std::string saved =
        paths::join(home.at(paths::homeRelative(paths::kUsage)), "Claude Code.json");
    EXPECT_EQ(::stat(saved.c_str(), &st), 0) << saved;
    // Draining the pipe lets the child finish, and the echo must match the input to the last
    // space.
    EXPECT_EQ(readAllFrom(out.read.get()), statusLine);
    EXPECT_EQ(korvane.exitStatus(), 0);
}

}  // namespace
}  // namespace korvane
