/*
 * Runs the statusline and usage commands against real pipes and a fixture home, then checks what
 * they echoed and which snapshot files they left there. A writer thread feeds the input and, for
 * the status line, a reader thread collects the echo, while the command itself runs on the test's
 * own thread. Closing the write ends is what lets the reading sides finish, so it has to come
 * before the joins that wait for them.
 */
#include "cli/UsageCommands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "support/FixtureHome.h"
#include "usage/UsageSnapshot.h"

namespace korvane {
namespace {

using testing::FixtureHome;

const std::string kUsageFolder = ".local/share/korvane/Usage";
const std::string kStatusLine =
    R"({"model":{"id":"claude-x"},"rate_limits":{"five_hour":{"used_percentage":12,"resets_at":1900000000}}})";

// Owns both ends of a pipe. A closed end is set to -1, so a test may close one early and the
// destructor will not close the same number again, which by then could belong to another
// descriptor.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// Feeds `input` into a pipe in small pieces from a thread, so the mode sees many short reads.
std::thread feed(Pipe& pipe, std::string input) {
    // The pipe is held by reference and must outlive the thread, while the input is moved into it,
    // so the caller's string may go.
    return std::thread([&pipe, input = std::move(input)] {
        std::string_view rest = input;
        while (!rest.empty()) {
            size_t piece = std::min<size_t>(rest.size(), 4093);
            ssize_t n = ::write(pipe.fds[1], rest.data(), piece);
            if (n < 0 && errno == EINTR) continue;
            // A failed write gives up on the rest of the input but still reaches the close below.
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
        // Gives the command its end of file. Without it, a command that reads to the end would
        // wait forever and the test would hang.
        pipe.closeWrite();
    });
}

// Appends to `out` from the new thread, so the caller may look at it only after the join. The loop
// ends once the write side of the pipe is closed.
std::thread drain(Pipe& pipe, std::string& out) {
    return std::thread([&pipe, &out] {
        char buffer[8192];
        for (;;) {
            ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
    });
}

// Runs "statusline" between two pipes and returns what it wrote.
std::string statusline(const std::string& input, const FixtureHome& home) {
    Pipe in, out;
    std::string echoed;
    std::thread writer = feed(in, input);
    std::thread reader = drain(out, echoed);
    // Both threads are already running here, because input or echo larger than the pipe's capacity
    // would otherwise block one side with nobody at the other.
    EXPECT_EQ(runStatusline(in.fds[0], out.fds[1], home.path()), 0);
    // Must precede the reader's join: the reader sees end of file only after this end is closed.
    out.closeWrite();
    writer.join();
    reader.join();
    return echoed;
}

// Uses lstat, so a dangling symbolic link counts as existing. An error of whatever kind counts as
// absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(UsageCommands, StatuslineEchoesAndRecordsTheClaudeCodeSnapshot) {
    FixtureHome home;
    // The command takes no clock, so the saved date is checked by bracketing it between two
    // readings of the system clock.
    Date before = SystemClock().now();
    EXPECT_EQ(statusline(kStatusLine, home), kStatusLine);
    auto saved = UsageSnapshot::decode(home.read(kUsageFolder + "/Claude Code.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->source, "Claude Code");
    EXPECT_EQ(saved->model, "claude-x");
    // The five-hour window is stored in minutes, 5 * 60 = 300, and its Unix reset time is
    // converted to a Date.
    EXPECT_EQ(saved->quota, (std::vector<WindowLimit>{{300, 12, dateFromUnix(1900000000)}}));
    EXPECT_GE(saved->date, before);
    EXPECT_LE(saved->date, SystemClock().now());
}

TEST(UsageCommands, StatuslineEchoesBadInputByteForByteAndRecordsNothing) {
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    // Valid status-line JSON padded one byte past the limit: refused, yet echoed whole.
    std::string oversized =
        kStatusLine + std::string(UsageSnapshot::kMaxStatusLine + 1 - kStatusLine.size(), ' ');
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not JSON", "status: ok\r\n"},
        {"binary", binary + binary},
        {"an array", "[" + kStatusLine + "]"},
        {"oversized", oversized},
        {"far oversized", oversized + std::string(3 * UsageSnapshot::kMaxStatusLine, '\n')},
    };
    for (const auto& [what, input] : cases) {
        // A new home for each case keeps a file left by one case from being blamed on the next.
        FixtureHome home;
        std::string echoed = statusline(input, home);
        EXPECT_EQ(echoed.size(), input.size()) << what;
        // Compared as a boolean so that a failure does not print a huge or binary string.
        EXPECT_TRUE(echoed == input) << what;
        EXPECT_FALSE(exists(home.at(kUsageFolder))) << what;
    }
}

TEST(UsageCommands, StatuslineAtTheLimitIsRecorded) {
    FixtureHome home;
    // Trailing newlines are JSON white space, so the text stays valid at exactly kMaxStatusLine
    // bytes; one byte more is refused in the test above.
    std::string input =
        kStatusLine + std::string(UsageSnapshot::kMaxStatusLine - kStatusLine.size(), '\n');
    EXPECT_TRUE(statusline(input, home) == input);
    EXPECT_TRUE(exists(home.at(kUsageFolder + "/Claude Code.json")));
}

TEST(UsageCommands, StatuslineStillRecordsWhenItsOutputIsClosed) {
    FixtureHome home;
    Pipe in, out;
    // With no reader left, a write to this pipe fails with EPIPE and raises SIGPIPE.
    out.closeRead();
    // More than a Linux pipe holds by default, so the writer can finish only if the command goes
    // on reading after its output has failed.
    std::thread writer = feed(in, kStatusLine + std::string(200000, ' '));
    EXPECT_EQ(runStatusline(in.fds[0], out.fds[1], home.path()), 0);
    writer.join();
    EXPECT_TRUE(exists(home.at(kUsageFolder + "/Claude Code.json")));
    // A SIGPIPE that was blocked and not consumed would still be pending for this thread, on which
    // the command ran.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the broken pipe's signal was taken back";
}

TEST(UsageCommands, UsageRecordsOnlyBuiltInSourcesAndPrintsNothing) {
    FixtureHome home;
    const std::pair<std::string, bool> cases[] = {
        {"Kimi", true}, {"Claude Chat", true}, {"", false}, {"Other", false}, {"../Kimi", false},
    };
    for (const auto& [source, recorded] : cases) {
        Pipe in;
        std::thread writer = feed(in, kStatusLine);
        EXPECT_EQ(runUsage(source, in.fds[0], home.path()), 0);
        writer.join();
        // For "../Kimi" this looks one folder above Usage, where a name used unchecked as a path
        // would have landed.
        EXPECT_EQ(exists(home.at(kUsageFolder + "/" + source + ".json")), recorded) << source;
    }
    auto kimi = UsageSnapshot::decode(home.read(kUsageFolder + "/Kimi.json"));
    ASSERT_TRUE(kimi);
    EXPECT_EQ(kimi->source, "Kimi");
    // Comparing the whole listing also shows that no temporary or extra file stayed behind.
    EXPECT_EQ(listDirectory(home.at(kUsageFolder)),
              (std::vector<std::string>{"Claude Chat.json", "Kimi.json"}));
}

}  // namespace
}  // namespace korvane
