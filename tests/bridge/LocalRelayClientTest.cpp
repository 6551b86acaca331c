// The hook's side of the relay against scripted servers and the real one: what it sends, what
// it accepts as a reply, when it acknowledges, and how it fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/LocalRelayHarness.h"
#include "bridge/RelayClient.h"
#include "bridge/RelayServer.h"
#include "platform/Clock.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::pumpUntil;
using testing::RawRead;
using testing::readRaw;
using testing::writeRaw;

// Returns an empty descriptor if the path does not fit a socket address or if bind or listen
// fails. Closing the descriptor leaves the socket file in place, which the stale-socket case
// relies on.
Fd listenOn(const std::string& path, int backlog = 4) {
    Fd fd = relaySocket(Blocking::yes);
    std::optional<RelayAddress> address = relayAddress(path);
    if (!address ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) !=
            0 ||
        ::listen(fd.get(), backlog) != 0)
        return Fd();
    return fd;
}

// Accepts one connection, reads the request, answers with `answer` (then shuts down its
// sending side) and records what the client sent afterwards.
class ScriptedServer {
  public:
    // The socket listens before the constructor returns, so a client may connect at once, even if
    // the thread has not reached accept yet. The thread starts in the body because it writes
    // members declared after it, which must be constructed first.
    ScriptedServer(const std::string& path, std::string answer) : m_listener(listenOn(path)) {
        m_thread = std::thread([this, answer = std::move(answer)] {
            Fd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            m_request = receiveMessage(connection.get(), MessageReader::Stop::atNewline,
                                       testing::realNow() + 5, testing::kRealClock)
                            .value_or("<none>");
            writeRaw(connection.get(), answer);
            ::shutdown(connection.get(), SHUT_WR);
            // Reads until the client closes or five seconds pass, so an acknowledgement is caught
            // and its absence shows as empty text.
            m_afterwards = readRaw(connection.get(), 5).bytes;
        });
    }
    // Destroying a joinable std::thread ends the program, and the thread still writes to the
    // members, so it has to finish first.
    ~ScriptedServer() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    // The results are not locked: read them only after join(), which makes the thread's writes
    // visible.
    const std::string& request() const { return m_request; }
    const std::string& afterwards() const { return m_afterwards; }

  private:
    Fd m_listener;
    std::thread m_thread;
    std::string m_request;
    std::string m_afterwards;
};

// With a deliver callback in an interactive call, the reply must end in a newline; that one
// newline is cut off, the body is delivered, and 0x06 is sent back only if delivery succeeds.
// Otherwise the bytes are returned as they came, newline included. An empty reply returns empty
// text, while a cut-off one returns nothing.
TEST(RelayClient, DeliversAndAcknowledgesOnlyANewlineTerminatedReply) {
    testing::FixtureHome home;
    struct Case {
        const char* name;
        bool interactive;
        bool withDeliver;
        bool deliverSucceeds;
        std::string answer;
        std::optional<std::string> result;
        std::optional<std::string> delivered;
        std::string acknowledgement;
    };
    const Case cases[] = {
        {"reply", true, true, true, "{\"a\":1}\n", "{\"a\":1}", "{\"a\":1}", "\x06"},
        {"reply with inner newlines", true, true, true, "a\nb\n", "a\nb", "a\nb", "\x06"},
        {"no final newline", true, true, true, "{\"a\":1}", std::nullopt, std::nullopt, ""},
        {"only a newline", true, true, true, "\n", std::nullopt, std::nullopt, ""},
        {"nothing", true, true, true, "", "", std::nullopt, ""},
        {"deliver fails", true, true, false, "{}\n", std::nullopt, "{}", ""},
        {"not interactive", false, true, true, "abc\n", "abc\n", std::nullopt, ""},
        {"interactive without deliver", true, false, true, "abc\n", "abc\n", std::nullopt, ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own path because the socket file outlives its server, and bind fails
        // on a path that already exists.
        std::string path = home.at(std::to_string(index++).append(".sock"));
        ScriptedServer server(path, c.answer);
        std::optional<std::string> delivered;
        RelayDeliver deliver;
        if (c.withDeliver)
            deliver = [&](std::string_view body) {
                delivered = std::string(body);
                return c.deliverSucceeds;
            };
        std::optional<std::string> result = sendToRelay(
            path, "{\"x\":1}", "claude", c.interactive ? Interactive::yes : Interactive::no,
            deliver, testing::kRealClock);
        server.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(server.afterwards(), c.acknowledgement);

        // Only an awaited call ends its request with a newline and sets the envelope's last field.
        // The newline must be the only one, since the server stops reading at the first.
        bool awaited = c.interactive && c.withDeliver;
        const std::string& request = server.request();
        ASSERT_FALSE(request.empty());
        EXPECT_EQ(request.back() == '\n', awaited);
        EXPECT_EQ(request.find('\n'), awaited ? request.size() - 1 : std::string::npos);
        std::optional<RelayEnvelope> envelope = decodeEnvelope(request);
        ASSERT_TRUE(envelope);
        EXPECT_EQ(*envelope, (RelayEnvelope{"claude", c.interactive, "{\"x\":1}",
                                            awaited ? std::optional<bool>(true) : std::nullopt}));
    }
}

// Input for which the client's envelope is exactly `size` bytes (before its newline).
std::pair<std::string, std::string> inputForEnvelopeOf(size_t size) {
    // Three input bytes add four to the envelope, so input alone reaches only every fourth size.
    // Lengthening the provider by one byte shifts the base by one, and one of four lengths must
    // fit: if 10 bytes are left at length 1, then 8 are left at length 3, giving two groups or 6
    // input bytes.
    for (size_t length = 1; length <= 4; ++length) {
        std::string provider(length, 'p');
        size_t base = encodeEnvelope({provider, true, "", true})->size();
        if ((size - base) % 4 != 0) continue;
        std::string input((size - base) / 4 * 3, 'i');
        // Encodes the real input to confirm the arithmetic before the pair is used.
        if (encodeEnvelope({provider, true, input, true})->size() == size) return {provider, input};
    }
    ADD_FAILURE() << "no input gives an envelope of " << size;
    return {};
}

// The largest envelope sent is one byte below the limit; its closing newline brings the message to
// exactly the limit.
TEST(RelayClient, NeverSendsAnEnvelopeOfTheLimitOrMore) {
    testing::FixtureHome home;
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    SystemClock clock;
    std::atomic<int> admitted{0};
    std::vector<RelayReply> replies;
    RelayServer server(home.at("relay.sock"), *loop, clock);
    ASSERT_TRUE(server.start([&](RelayEnvelope) {
        ++admitted;
        return RelayServer::Admission{clock.now(), [&](RelayReply reply) {
                                          reply("{}", [](bool) {});
                                          // Stored after the reply is given, so a filled list
                                          // tells the waiting test that the answer is out.
                                          replies.push_back(reply);
                                      }};
    }));
    struct Case {
        size_t envelope;
        bool sent;
    };
    for (Case c : {Case{kRelayMessageLimit - 1, true}, Case{kRelayMessageLimit, false}}) {
        SCOPED_TRACE(c.envelope);
        std::pair<std::string, std::string> chosen = inputForEnvelopeOf(c.envelope);
        const std::string& provider = chosen.first;
        const std::string& input = chosen.second;
        int before = admitted.load();
        std::optional<std::string> result;
        // sendToRelay blocks until it has its answer, while the server needs this thread to run
        // the event loop, so the client gets a thread of its own.
        std::thread client([&] {
            result = sendToRelay(
                server.path(), input, provider, Interactive::yes,
                [](std::string_view) { return true; }, testing::kRealClock);
        });
        if (c.sent) {
            EXPECT_TRUE(pumpUntil(*loop, [&] { return !replies.empty(); }));
        }
        client.join();
        // Emptied so that a later round cannot mistake this reply for its own. The short run of
        // the loop then gives a message that should not have been sent the chance to be counted.
        replies.clear();
        loop->runFor(0.05);
        EXPECT_EQ(admitted.load() - before, c.sent ? 1 : 0);
        EXPECT_EQ(result, c.sent ? std::optional<std::string>("{}") : std::nullopt);
    }
}

TEST(RelayClient, FailsAtOnceWithoutAListeningServer) {
    testing::FixtureHome home;
    std::string stale = home.at("stale.sock");
    listenOn(stale);  // closed again at once: the file stays, nobody listens
    struct Case {
        const char* name;
        std::string path;
    };
    // The long path exceeds the 108 bytes that Linux allows for a socket address, so it fails
    // before any connection is tried.
    const Case cases[] = {
        {"no socket file", home.at("missing.sock")},
        {"stale socket file", stale},
        {"regular file", home.write("file.sock", "")},
        {"path too long", home.path() + "/" + std::string(110, 'x')},
        {"empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double started = testing::realNow();
        EXPECT_FALSE(sendToRelay(
            c.path, "{}", "codex", Interactive::yes,
            [](std::string_view) {
                ADD_FAILURE() << "nothing may be delivered";
                return true;
            },
            testing::kRealClock));
        // Half a second separates an immediate failure from one that waits for a reply timeout.
        EXPECT_LT(testing::realNow() - started, 0.5);
    }
}

// The listener never accepts during the call, but the kernel completes the connection through the
// backlog, so the client gets as far as waiting for a reply.
TEST(RelayClient, GivesUpWhenTheAnswerDoesNotComeInTime) {
    testing::FixtureHome home;
    std::string path = home.at("mute.sock");
    Fd listener = listenOn(path);
    RelayTimings timings;
    timings.interactiveReply = 0.3;
    timings.plainReply = 0.3;
    for (Interactive interactive : {Interactive::yes, Interactive::no}) {
        SCOPED_TRACE(interactive == Interactive::yes);
        double started = testing::realNow();
        EXPECT_FALSE(sendToRelay(
            path, "{}", "codex", interactive, [](std::string_view) { return true; },
            testing::kRealClock, timings));
        double waited = testing::realNow() - started;
        // The lower bound sits just under the 0.3 seconds set above to allow for timer tolerance,
        // and the upper one leaves room for a busy machine.
        EXPECT_GT(waited, 0.25);
        EXPECT_LT(waited, 1.5);
        // Takes the finished connection out of the backlog and closes it, so the next round starts
        // with an empty queue.
        Fd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
}

TEST(RelayClient, AServerOfAnotherUserIsRefusedBeforeAByteIsWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
    testing::FixtureHome home;
    std::string folder = home.mkdir("shared");
    // The other user must be able to pass through the home folder and create a socket file in the
    // shared one.
    ASSERT_EQ(::chmod(home.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    std::string path = folder + "/relay.sock";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
            syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            _exit(90);
        // Exit codes 90 and 91 mark a failed setup, apart from 1, which means the client sent
        // something or did not close in time. _exit also keeps the child from running the parent's
        // destructors.
        Fd listener = listenOn(path);
        if (!listener) _exit(91);
        ::write(ready[1], "r", 1);
        Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        RawRead read = readRaw(connection.get(), 5);
        _exit(read.end == RawRead::End::endOfStream && read.bytes.empty() ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits until the child is listening. The parent's own write end is closed first, so a child
    // that dies early makes this read return 0 instead of blocking for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(sendToRelay(
        path, "{\"secret\":1}", "codex", Interactive::yes, [](std::string_view) { return true; },
        testing::kRealClock));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // Zero proves the client connected and then closed without writing a byte, which the missing
    // result alone would not show.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane
