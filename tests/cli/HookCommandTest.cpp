// The "hook" and "event" command-line modes: what they send, what they print and how they
// behave when the app is missing, stuck or refusing.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/LocalRelayHarness.h"
#include "bridge/RelayServer.h"
#include "cli/HookCommand.h"
#include "platform/Clock.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::pumpUntil;
using testing::readRaw;

// Owns both ends of a pipe. Resetting one end is how the tests signal the end of input or a reader
// that has gone.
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

// Everything written to a pipe until its writing end closes.
std::string drain(Fd& fd) {
    // Blocks until the writing end is closed, so call it only once that is certain to happen.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

// A relay server that records each envelope and answers each call with `answer`.
class HookCommandTest : public ::testing::Test {
  protected:
    // The envelope is stored when the call is admitted, and the answer is given in the second
    // callback. `answer` is read at that moment, not when the server starts.
    void SetUp() override {
        ASSERT_TRUE(server.start([this](RelayEnvelope envelope) {
            std::lock_guard lock(mutex);
            envelopes.push_back(envelope);
            return RelayServer::Admission{
                clock.now(), [this](RelayReply reply) {
                    reply(answer, [this](bool delivered) { completions.push_back(delivered); });
                }};
        }));
    }

    struct Run {
        // Starts at -1 so that a hook which never ran cannot pass for one that exited with 0.
        int status = -1;
        std::string printed;
        double seconds = 0;
    };
    // Runs the mode on its own thread with `input` on its standard input, serving meanwhile.
    Run run(std::vector<std::string> args, const std::string& input,
            std::optional<std::string> at = std::nullopt, HookOptions options = {}) {
        // The path given here, or else the fixture's server, replaces whatever socket path the
        // options held.
        options.socketPath = at ? *at : server.path();
        Pipe in, out;
        Run result;
        std::atomic<bool> done{false};
        bool fedAll = false;
        double started = testing::realNow();
        std::thread hook([&] {
            result.status = runHook(args, in.read.get(), out.write.get(), options);
            // Closing the writing end here is what lets the later drain see the end of the output.
            out.write.reset();
            result.seconds = testing::realNow() - started;
            done.store(true);
        });
        // Input is fed from a thread of its own because a write blocks once the pipe is full, and
        // this thread must keep serving the loop.
        std::thread feeder([&] {
            std::string_view rest = input;
            while (!rest.empty()) {
                ssize_t n = ::write(in.write.get(), rest.data(), rest.size());
                if (n <= 0) break;
                rest.remove_prefix(static_cast<size_t>(n));
            }
            // True only if each byte went into the pipe; a failed write leaves a remainder behind.
            fedAll = rest.empty();
            // The hook reads to the end of its input, which it reaches only when this end closes.
            in.write.reset();
        });
        pumpUntil(
            *loop, [&] { return done.load(); }, 30);
        hook.join();
        feeder.join();
        // The output is read after the hook has ended, so it must fit in the pipe's buffer.
        result.printed = drain(out.read);
        EXPECT_TRUE(fedAll) << "the hook must read its whole input";
        return result;
    }

    testing::FixtureHome home;
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    SystemClock clock;
    RelayServer server{home.at("relay.sock"), *loop, clock};
    std::string answer = "{\"reply\":true}";
    std::mutex mutex;
    std::vector<RelayEnvelope> envelopes;
    std::vector<bool> completions;
};

TEST_F(HookCommandTest, ArgumentsChooseTheProviderAndWhetherTheAnswerIsAwaited) {
    struct Case {
        std::vector<std::string> args;
        std::string provider;
        bool interactive;
    };
    // The word after "hook" is the provider, even when it is "--interactive" itself. The provider
    // "custom" is never interactive, and "event" means "custom" whatever follows it.
    const Case cases[] = {
        {{"hook", "codex"}, "codex", false},
        {{"hook", "codex", "--interactive"}, "codex", true},
        {{"hook", "claude", "extra", "--interactive"}, "claude", true},
        {{"hook", "--interactive"}, "--interactive", true},
        {{"hook", "custom", "--interactive"}, "custom", false},
        {{"hook"}, "", false},
        {{"event"}, "custom", false},
        {{"event", "--interactive"}, "custom", false},
        {{"event", "codex", "--interactive"}, "custom", false},
    };
    // The length is given explicitly because the text contains a zero byte: eight bytes of JSON
    // with a line break inside, then 0 and 0xff. All ten must arrive unchanged, though they are
    // not valid JSON as a whole.
    const std::string input("{\"a\":\n1}\0\xff", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
        completions.clear();
        Run result = run(c.args, input);
        EXPECT_EQ(result.status, 0);
        // Only an awaited answer is printed, exactly as the app sent it.
        EXPECT_EQ(result.printed, c.interactive ? answer : "");
        // The server may learn the outcome after the hook has already exited, so the loop is
        // pumped until it does.
        ASSERT_TRUE(pumpUntil(*loop, [&] { return completions.size() == 1; }));
        EXPECT_EQ(completions[0], c.interactive);
        // Locked only after the pumping is over, because the server's handler takes the same
        // mutex.
        std::lock_guard lock(mutex);
        ASSERT_EQ(envelopes.size(), 1u);
        EXPECT_EQ(envelopes[0],
                  (RelayEnvelope{c.provider, c.interactive, input,
                                 c.interactive ? std::optional(true) : std::nullopt}));
        envelopes.clear();
    }
}

TEST_F(HookCommandTest, AnUnreachableAppMeansSilenceAndExitZeroAtOnce) {
    // Nothing listens at this path, so the connection is refused at once instead of using up the
    // send time.
    Run result = run({"hook", "claude", "--interactive"}, "{}", home.at("absent.sock"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.printed, "");
    EXPECT_LT(result.seconds, 0.5);
}

TEST_F(HookCommandTest, AStuckAppWithAFullBacklogReleasesTheHookWithinTheSendTime) {
    std::string path = home.at("stuck.sock");
    // This socket listens but never accepts, standing in for an app that hangs.
    Fd listener = relaySocket(Blocking::yes);
    std::optional<RelayAddress> address = relayAddress(path);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address),
                     address->length),
              0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<Fd> queued;
    // Connections are added without blocking until one is refused, which shows that the backlog is
    // full. The limit of 100 keeps the loop from running on if that never happens.
    for (;;) {
        Fd fd = relaySocket(Blocking::no);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address),
                      address->length) != 0)
            break;
        queued.push_back(std::move(fd));
        ASSERT_LT(queued.size(), 100u);
    }
    Run result = run({"hook", "claude", "--interactive"}, "{}", path);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.printed, "");
    // The lower bound shows that the hook really waited for room in the backlog, the upper one
    // that it gave up in time.
    EXPECT_GT(result.seconds, 1.0);
    EXPECT_LT(result.seconds, 3.5);
}

TEST_F(HookCommandTest, AFailedWriteToStandardOutputIsNotAcknowledged) {
    Pipe in, out;
    out.read.reset();  // nobody reads the hook's output: the write fails with EPIPE
    // The hook gets an empty input that ends at once, so just its output is at stake.
    in.write.reset();
    std::atomic<bool> done{false};
    int status = -1;
    std::thread hook([&] {
        status = runHook({"hook", "codex", "--interactive"}, in.read.get(), out.write.get(),
                         HookOptions{server.path(), {}});
        done.store(true);
    });
    // The hook's exit and the server's completion can come in either order, so both are awaited.
    ASSERT_TRUE(pumpUntil(*loop, [&] { return done.load() && completions.size() == 1; }));
    hook.join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(completions[0]);
}

TEST_F(HookCommandTest, InputBeyondTheLimitIsReadToItsEndButNeverSent) {
    // Three times the limit, so the hook has to go on reading well after it knows the message is
    // too long; run() checks that all of it was taken.
    Run result = run({"hook", "codex", "--interactive"}, std::string(3 * kRelayMessageLimit, 'x'));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.printed, "");
    // Gives a wrongly sent message time to arrive before the list is checked for being empty.
    loop->runFor(0.05);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(envelopes.empty());
}

}  // namespace
}  // namespace korvane
