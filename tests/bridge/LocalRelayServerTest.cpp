// The app's side of the relay over raw sockets: claiming the path, framing, replies,
// acknowledgements, deadlines and peers, with a stand-in for the payload parser.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/LocalRelayHarness.h"
#include "bridge/RelayServer.h"
#include "platform/Clock.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::connectRaw;
using testing::pumpUntil;
using testing::RawRead;
using testing::readRaw;
using testing::requestBytes;
using testing::writeRaw;

// The stand-in parser reads the provider word: "late" opened its reply window 46 s ago,
// "none" carries no request (no reply may be written), "refuse" is rejected.
class RelayServerTest : public ::testing::Test {
  protected:
    // The server goes first, while the mutex, the lists and the loop its callbacks use still
    // exist. Replies still held are released after it.
    void TearDown() override {
        server.reset();
        replies.clear();
    }

    // Takes the path, clock and timings as they are now, so a test that changes `serverClock` or
    // `timings` does it before calling this. The callback runs on the relay thread and the
    // hand-off inside it on the main thread.
    bool start(const std::string& at) {
        server = std::make_unique<RelayServer>(at, *loop, *serverClock, timings);
        return server->start([this](RelayEnvelope envelope) {
            std::optional<RelayServer::Admission> admission;
            {
                // Locks just the append, since the main thread reads the count while requests
                // arrive. An envelope is recorded before the provider is looked at, so refused
                // ones count as admitted too.
                std::lock_guard lock(mutex);
                admitted.push_back(envelope);
            }
            if (envelope.provider == "refuse") return admission;
            admission.emplace();
            if (envelope.provider == "late")
                admission->created = serverClock->now() - 46;
            else if (envelope.provider != "none")
                admission->created = serverClock->now();
            // The input is copied into the closure because the envelope is gone by the time the
            // main thread runs it.
            admission->handOff = [this, input = envelope.input](RelayReply reply) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                replies.emplace_back(input, std::move(reply));
            };
            return admission;
        });
    }
    bool start() { return start(path); }

    size_t admittedCount() {
        std::lock_guard lock(mutex);
        return admitted.size();
    }
    // Hand-offs run only while the loop is pumped, so waiting here is also what makes them happen.
    // The count is of replies held now; tests that clear the list wait for 1 again.
    bool awaitReplies(size_t count) {
        return pumpUntil(*loop, [&] { return replies.size() >= count; });
    }
    bool awaitCompletions(size_t count) {
        return pumpUntil(*loop, [&] { return completions.size() >= count; });
    }
    // Completions arrive on the main thread, which is why `completions` needs no lock.
    RelayReply::Completion record() {
        return [this](bool delivered) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            completions.push_back(delivered);
        };
    }

    testing::FixtureHome home;
    // Declared before the server, which refers to it, and so destroyed after it.
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    std::thread::id mainThread = std::this_thread::get_id();
    SystemClock clock;
    testing::FakeClock fakeClock;
    const Clock* serverClock = &clock;  // what the server keeps its deadlines on
    std::string path = home.at("relay.sock");
    RelayTimings timings;
    std::mutex mutex;
    std::vector<RelayEnvelope> admitted;  // written on the relay thread
    // Each reply is paired with the input of its request. Dropping the last copy of an unanswered
    // reply closes that client's connection, so clearing this list is itself a step in many tests.
    std::vector<std::pair<std::string, RelayReply>> replies;
    std::vector<bool> completions;
    std::unique_ptr<RelayServer> server;
};

// A socket file whose server is gone.
void makeStaleSocket(const std::string& at) {
    // The descriptor is bound but never listens, and it closes on return. Closing doesn't unlink
    // the file, so the path stays behind with nobody to accept a connection.
    Fd fd = relaySocket(Blocking::yes);
    std::optional<RelayAddress> address = relayAddress(at);
    ASSERT_EQ(
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
}

// Runs `body` in a child process as the user "nobody"; gives its exit status.
int asNobody(const std::function<int()>& body) {
    // The change of user happens in a child because it can't be undone. Status 90 means the change
    // failed and 99 that the child didn't exit normally, so `body` should return other values.
    pid_t child = fork();
    if (child == 0) {
        // The group changes first: once the user is no longer root, the process may not change its
        // group.
        if (syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
            syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            _exit(90);
        // Leaves with _exit so that the child doesn't run the exit handlers and buffered output it
        // inherited from the test process.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(RelayServerTest, ClaimsThePathOnlyWhenNothingOrAStaleSocketOfThisUserIsThere) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> prepare;
        bool starts;
    };
    // Keeps the listening socket open beyond its own case, because the check after the loop
    // connects to it again.
    std::vector<Fd> live;
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, true},
        {"stale socket", makeStaleSocket, true},
        {"live server",
         [&](const std::string& at) {
             Fd fd = relaySocket(Blocking::yes);
             std::optional<RelayAddress> address = relayAddress(at);
             ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address),
                    address->length);
             ::listen(fd.get(), 4);
             live.push_back(std::move(fd));
         },
         false},
        {"regular file", [&](const std::string&) { home.write("case3.sock", "keep"); }, false},
        {"directory", [&](const std::string& at) { ::mkdir(at.c_str(), 0700); }, false},
        {"link to a stale socket",
         [&](const std::string& at) {
             // The target alone could be claimed, as the second case shows, so the refusal here is
             // due to the link.
             makeStaleSocket(at + ".target");
             ::symlink((at + ".target").c_str(), at.c_str());
         },
         false},
    };
    // The index names the files, so the order of the table matters: "case2.sock" is the live
    // server and "case3.sock" the regular file, and both names are written out elsewhere in this
    // test.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string at = home.at("case" + std::to_string(index++) + ".sock");
        c.prepare(at);
        struct stat before {};
        // lstat looks at a link itself, not its target, so a link that was followed or replaced
        // would show up in the comparison below.
        bool existed = ::lstat(at.c_str(), &before) == 0;
        ASSERT_EQ(start(at), c.starts);
        struct stat after {};
        ASSERT_EQ(::lstat(at.c_str(), &after), 0);
        if (c.starts) {
            // A socket file alone doesn't prove a working server, so one request goes through.
            // Releasing its reply is what lets the client see the end of the stream.
            EXPECT_TRUE(S_ISSOCK(after.st_mode));
            Fd client = connectRaw(at);
            ASSERT_TRUE(client);
            writeRaw(client.get(), requestBytes("none", "{}", false, std::nullopt, false));
            ::shutdown(client.get(), SHUT_WR);
            ASSERT_TRUE(awaitReplies(1));
            replies.clear();
            EXPECT_EQ(readRaw(client.get()).end, RawRead::End::endOfStream);
        } else {
            ASSERT_TRUE(existed);
            // The same inode and mode mean that the refused start neither replaced the entry nor
            // changed its permissions.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        server.reset();
    }
    EXPECT_EQ(home.read("case3.sock"), "keep");
    EXPECT_TRUE(connectRaw(home.at("case2.sock"))) << "the live server keeps its socket";

    // The name fills the path to 105 bytes: the folder, one slash and 104 less the folder's
    // length. Linux has room for 108 in a socket address, so the refusal has to come from the
    // relay's own limit.
    std::string tooLong = home.path() + "/" + std::string(104 - home.path().size(), 'x');
    ASSERT_EQ(tooLong.size(), 105u);
    EXPECT_FALSE(start(tooLong));
    EXPECT_NE(::access(tooLong.c_str(), F_OK), 0);
}

TEST_F(RelayServerTest, ASecondStartOnTheSameOrAnotherServerFailsAndTheFirstKeepsServing) {
    ASSERT_TRUE(start());
    // Tries the running object first and then a second one on the same path. Neither attempt may
    // disturb the listening socket, which the exchange below proves.
    EXPECT_FALSE(server->start([](RelayEnvelope) { return std::nullopt; }));
    RelayServer rival(path, *loop, clock);
    EXPECT_FALSE(rival.start([](RelayEnvelope) { return std::nullopt; }));

    Fd client = connectRaw(path);
    writeRaw(client.get(), requestBytes("codex", "{}", true, true, true));
    ASSERT_TRUE(awaitReplies(1));
    replies[0].second("{\"ok\":1}", record());
    RawRead read = readRaw(client.get());
    EXPECT_EQ(read.bytes, "{\"ok\":1}\n");
    writeRaw(client.get(), "\x06");
    ASSERT_TRUE(awaitCompletions(1));
    EXPECT_TRUE(completions[0]);
}

TEST_F(RelayServerTest, TheSocketFileIsPrivateAndOnlyTheOneBoundIsRemoved) {
    // With no umask the file's mode is the server's own doing. The mask belongs to the whole
    // process, so it is restored before an assertion can leave the test.
    mode_t old = ::umask(0);
    bool started = start();
    ::umask(old);
    ASSERT_TRUE(started);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    server.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    ASSERT_TRUE(start());
    ::unlink(path.c_str());
    // Another file now has the server's path. Shutdown has to notice that it isn't the socket it
    // bound and leave it there.
    home.write("relay.sock", "someone else's");
    server.reset();
    EXPECT_EQ(home.read("relay.sock"), "someone else's");
}

TEST_F(RelayServerTest, ASocketFileOfAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    // The socket is stale and could be claimed if it were this user's, so the owner is the only
    // reason left to refuse it.
    makeStaleSocket(path);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(start());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// An envelope of exactly `total` bytes, its final newline included.
std::string requestOfSize(size_t total) {
    std::string head =
        R"({"provider":"codex","interactive":true,"input":"e30=","receipt":true,"pad":")";
    std::string tail = "\"}\n";
    return head + std::string(total - head.size() - tail.size(), 'p') + tail;
}

TEST_F(RelayServerTest, ARequestOfTheLimitIsReadAndOneByteMoreIsRefusedAtOnce) {
    ASSERT_TRUE(start());
    struct Case {
        size_t size;
        bool accepted;
    };
    for (Case c : {Case{kRelayMessageLimit, true}, Case{kRelayMessageLimit + 1, false}}) {
        SCOPED_TRACE(c.size);
        size_t before = admittedCount();
        Fd client = connectRaw(path);
        std::string bytes = requestOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        // Writes on a second thread because a message this large can fill the socket's buffer and
        // block, while this thread has to pump the loop and read.
        std::thread writer([&] { writeRaw(client.get(), bytes); });
        // The result is kept and checked after the join: an ASSERT here would return with the
        // thread still joinable, which ends the process. For the refused size there is no hand-off
        // to wait for.
        bool handedOff = !c.accepted || awaitReplies(1);
        replies.clear();
        // Refused long before the 2 s a silent client would get.
        double started = testing::realNow();
        RawRead read = readRaw(client.get(), 5);
        writer.join();
        EXPECT_TRUE(handedOff);
        // Either a reset or an end of stream will do, since a server that closes with bytes still
        // unread can cause a reset.
        EXPECT_NE(read.end, RawRead::End::timeout);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_LT(testing::realNow() - started, 1.5);
        EXPECT_EQ(admittedCount() - before, c.accepted ? 1u : 0u);
    }
}

TEST_F(RelayServerTest, ARequestEndsAtAFinalNewlineOrAtTheEndOfStream) {
    // Shortens the wait for the cases that never complete a request. It stays far below the 5 s
    // the read allows, so a close by the server isn't mistaken for the test's own time-out.
    timings.request = 0.5;
    ASSERT_TRUE(start());
    std::string envelope = requestBytes("codex", "{}", false, std::nullopt, false);
    struct Case {
        const char* name;
        std::string bytes;
        bool shutDown;
        bool admitted;
    };
    // In the third case a space follows the newline, so the last byte received isn't a newline and
    // the request stays unfinished until its time runs out.
    const Case cases[] = {
        {"final newline, connection kept open", envelope + "\n", false, true},
        {"no newline, sending side shut down", envelope, true, true},
        {"newline inside, not at the end", envelope + "\n ", false, false},
        {"no newline, connection kept open", envelope, false, false},
        {"nothing, sending side shut down", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = admittedCount();
        Fd client = connectRaw(path);
        writeRaw(client.get(), c.bytes);
        if (c.shutDown) ::shutdown(client.get(), SHUT_WR);
        if (c.admitted) {
            ASSERT_TRUE(awaitReplies(1));
            replies.clear();
        }
        // An admitted client is closed because its reply was just released, the others because the
        // server gave up on the request.
        EXPECT_NE(readRaw(client.get(), 5).end, RawRead::End::timeout);
        EXPECT_EQ(admittedCount() - before, c.admitted ? 1u : 0u);
    }
}

TEST_F(RelayServerTest, UndecodableOrRejectedRequestsAreClosedWithoutAHandOff) {
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        std::string bytes;
        bool reachesParser;
    };
    // The first three fail in decoding and never reach the callback. The last decodes and is
    // counted, but gets no admission.
    const Case cases[] = {
        {"invalid Base64",
         R"({"provider":"codex","interactive":true,"input":"e30"})"
         "\n",
         false},
        {"not JSON", "hello\n", false},
        {"no provider",
         R"({"interactive":true,"input":"e30="})"
         "\n",
         false},
        {"rejected by the parser", requestBytes("refuse", "{}", true, true, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = admittedCount();
        Fd client = connectRaw(path);
        writeRaw(client.get(), c.bytes);
        RawRead read = readRaw(client.get(), 5);
        EXPECT_EQ(read.end, RawRead::End::endOfStream);
        EXPECT_TRUE(read.bytes.empty());
        EXPECT_EQ(admittedCount() - before, c.reachesParser ? 1u : 0u);
    }
    // Gives a hand-off posted by mistake the chance to run; without pumping, the list would be
    // empty either way.
    loop->runFor(0.05);
    EXPECT_TRUE(replies.empty());
}

TEST_F(RelayServerTest, AReplyIsWrittenOnlyWhenNonEmptyUnderTheLimitAndInsideItsWindow) {
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        const char* provider;
        std::optional<bool> receipt;
        std::string reply;
        std::string written;
        bool delivered;
    };
    // One byte short of the limit, because the newline added for a receipt counts too: this answer
    // goes out at exactly the limit, and one more letter would take it over.
    std::string largest(kRelayMessageLimit - 1, 'a');
    // The newline is added only when the receipt is true, and only then can delivery be reported.
    // In the other cases the completion still runs, with false.
    const Case cases[] = {
        {"answer with receipt", "codex", true, "{\"a\":1}", "{\"a\":1}\n", true},
        {"answer without receipt", "codex", std::nullopt, "{\"a\":1}", "{\"a\":1}", false},
        {"receipt false", "codex", false, "{\"a\":1}", "{\"a\":1}", false},
        {"empty answer", "codex", true, "", "", false},
        {"largest answer", "codex", true, largest, largest + "\n", true},
        {"answer at the limit", "codex", true, largest + "a", "", false},
        {"window passed", "late", true, "{\"a\":1}", "", false},
        {"no request", "none", true, "{\"a\":1}", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        Fd client = connectRaw(path);
        writeRaw(client.get(), requestBytes(c.provider, "{}", true, c.receipt, true));
        ASSERT_TRUE(awaitReplies(1));
        replies[0].second(c.reply, record());
        replies.clear();
        // The stream has to end before the acknowledgement is sent, so the server closes its
        // sending side after the reply and goes on reading.
        RawRead read = readRaw(client.get());
        EXPECT_EQ(read.end, RawRead::End::endOfStream);
        EXPECT_EQ(read.bytes.size(), c.written.size());
        // Compared as a bool so that a failure doesn't print two strings of the limit's size.
        EXPECT_TRUE(read.bytes == c.written);
        // Sent even when no receipt was asked for, which shows that an unrequested acknowledgement
        // doesn't turn the result to true.
        if (!read.bytes.empty()) writeRaw(client.get(), "\x06");
        ASSERT_TRUE(awaitCompletions(1));
        EXPECT_EQ(completions[0], c.delivered);
    }
}

TEST_F(RelayServerTest, OnlyOneTimelyAcknowledgementByteCountsAsDelivered) {
    // The acknowledgement's time-out passes on the server's clock, not by waiting.
    serverClock = &fakeClock;
    // The delays in the table are 0 or 0.6, so each is either well inside this time or twice as
    // long.
    timings.acknowledgement = 0.3;
    ASSERT_TRUE(start());
    struct Case {
        const char* name;
        std::string answer;  // sent back after the reply
        double delay;        // before answering
        bool close;          // close instead of answering
        bool delivered;
    };
    // Only the first byte decides: a second 0x06 does no harm, and 0x07 is as good as no answer.
    const Case cases[] = {
        {"acknowledged", "\x06", 0, false, true},
        {"acknowledged with more after it", "\x06\x06", 0, false, true},
        {"another byte", "\x07", 0, false, false},
        {"closed without one", "", 0, true, false},
        {"silent past the time-out", "", 0.6, false, false},
        {"late", "\x06", 0.6, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        Fd client = connectRaw(path);
        writeRaw(client.get(), requestBytes("codex", "{}", true, true, true));
        ASSERT_TRUE(awaitReplies(1));
        replies[0].second("{}", record());
        replies.clear();
        // Reads the reply to its end before the clock jumps, so that the jump falls into the wait
        // for the acknowledgement and not into an earlier step.
        EXPECT_EQ(readRaw(client.get()).bytes, "{}\n");
        // In the late case the clock has already passed the time-out when the byte is written, so
        // the byte may arrive but must not count.
        fakeClock.advance(c.delay);
        if (c.close) client.reset();
        if (!c.answer.empty()) writeRaw(client.get(), c.answer);
        ASSERT_TRUE(awaitCompletions(1));
        EXPECT_EQ(completions[0], c.delivered);
    }
}

TEST_F(RelayServerTest, AReleasedReplyClosesWithoutAnswerAndASecondCallCompletesFalse) {
    ASSERT_TRUE(start());
    Fd released = connectRaw(path);
    writeRaw(released.get(), requestBytes("codex", "one", true, true, true));
    ASSERT_TRUE(awaitReplies(1));
    // Destroys the only copy of the reply without calling it. The client must then be let go at
    // once and not left to wait.
    replies.clear();
    RawRead read = readRaw(released.get());
    EXPECT_EQ(read.end, RawRead::End::endOfStream);
    EXPECT_TRUE(read.bytes.empty());

    Fd answered = connectRaw(path);
    writeRaw(answered.get(), requestBytes("codex", "two", true, true, true));
    ASSERT_TRUE(awaitReplies(1));
    // Copies share one answer: whichever is called first is written, and a later call on any copy
    // only completes with false.
    RelayReply copy = replies[0].second;
    replies[0].second("{}", record());
    copy("{\"again\":1}", record());
    EXPECT_EQ(readRaw(answered.get()).bytes, "{}\n");
    writeRaw(answered.get(), "\x06");
    ASSERT_TRUE(awaitCompletions(2));
    // Runs the loop a little longer so that a surplus third completion would be seen by the exact
    // count below.
    loop->runFor(0.05);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(std::count(completions.begin(), completions.end(), true), 1);
}

TEST_F(RelayServerTest, SilentAndTricklingClientsAreClosedWithinTheRequestTime) {
    ASSERT_TRUE(start());
    Fd silent = connectRaw(path);
    Fd trickling = connectRaw(path);
    std::atomic<bool> stop{false};
    // Sends a byte every 50 ms, so a time limit that restarted with each byte would never run out.
    // The limit has to cover the request as a whole.
    std::thread trickle([&] {
        while (!stop.load()) {
            // Without MSG_NOSIGNAL, writing after the server has closed would raise SIGPIPE and
            // end the test process. The failed send ends the thread instead.
            if (::send(trickling.get(), "{", 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    double started = testing::realNow();
    RawRead first = readRaw(silent.get(), 6);
    double silentClosed = testing::realNow() - started;
    RawRead second = readRaw(trickling.get(), 6);
    double tricklingClosed = testing::realNow() - started;
    stop.store(true);
    trickle.join();
    EXPECT_NE(first.end, RawRead::End::timeout);
    EXPECT_NE(second.end, RawRead::End::timeout);
    // The bounds lie around the default request time of 2 s, with more room above for a busy
    // machine.
    for (double closedAfter : {silentClosed, tricklingClosed}) {
        EXPECT_GT(closedAfter, 1.5);
        EXPECT_LT(closedAfter, 3.5);
    }
    EXPECT_EQ(admittedCount(), 0u);
}

TEST_F(RelayServerTest, APeerOfAnotherUserIsClosedBeforeAnythingIsRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    ASSERT_TRUE(start());
    // Opens the folder and the socket to other users, so that the connection itself succeeds and
    // only the server's check of the peer can turn it away.
    ASSERT_EQ(::chmod(home.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    std::string bytes = requestBytes("codex", "{}", false, std::nullopt, false);
    int status = asNobody([&] {
        Fd client = connectRaw(path);
        if (!client) return 10;
        bool wrote = writeRaw(client.get(), bytes);
        ::shutdown(client.get(), SHUT_WR);
        RawRead read = readRaw(client.get(), 5);
        // Closed with our bytes unread (reset), or before they could be written.
        if (read.end == RawRead::End::reset || (!wrote && read.end != RawRead::End::timeout))
            return 0;
        // The exit status tells failures apart: 10 for no connection, 11 for a connection left
        // open and 12 for one that ended after taking the bytes.
        return read.end == RawRead::End::timeout ? 11 : 12;
    });
    EXPECT_EQ(status, 0);
    // Lets work posted by mistake run before the count is checked.
    loop->runFor(0.05);
    EXPECT_EQ(admittedCount(), 0u);
}

TEST_F(RelayServerTest, AClientKilledWhileWaitingCompletesFalseAndTheServerCarriesOn) {
    ASSERT_TRUE(start());
    std::string bytes = requestBytes("codex", "{}", true, true, true);
    // A separate process is needed because a kill closes the socket with no shutdown or
    // acknowledgement, as a crashed client would.
    pid_t child = fork();
    if (child == 0) {
        Fd client = connectRaw(path);
        writeRaw(client.get(), bytes);
        readRaw(client.get(), 30);
        _exit(0);
    }
    ASSERT_TRUE(awaitReplies(1));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for, so its end is surely closed. Writing to it must end in a
    // false completion and not in a SIGPIPE for this process.
    replies[0].second(std::string(200000, 'x'), record());
    replies.clear();
    ASSERT_TRUE(awaitCompletions(1));
    EXPECT_FALSE(completions[0]);

    Fd next = connectRaw(path);
    writeRaw(next.get(), bytes);
    ASSERT_TRUE(awaitReplies(1));
    replies[0].second("{}", record());
    EXPECT_EQ(readRaw(next.get()).bytes, "{}\n");
    writeRaw(next.get(), "\x06");
    ASSERT_TRUE(awaitCompletions(2));
    // The completions weren't cleared, so the second client's result is at index 1.
    EXPECT_TRUE(completions[1]);
}

TEST_F(RelayServerTest, AfterTheServerIsGoneNothingIsHandedOnAndHeldRepliesCompleteOnce) {
    ASSERT_TRUE(start());
    Fd held = connectRaw(path);
    writeRaw(held.get(), requestBytes("codex", "held", true, true, true));
    ASSERT_TRUE(awaitReplies(1));
    // This request has to stop halfway: counted by the callback, but with its hand-off still
    // waiting in the loop. The wait below therefore sleeps and must not pump.
    Fd queued = connectRaw(path);
    writeRaw(queued.get(), requestBytes("codex", "queued", true, true, true));
    // Admitted and posted to the main thread, which has not run it yet.
    while (admittedCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    loop->runFor(0.05);
    // Still only the held reply: the queued hand-off was dropped along with the server although
    // the loop has now run.
    EXPECT_EQ(replies.size(), 1u);
    RawRead read = readRaw(queued.get());
    EXPECT_EQ(read.end, RawRead::End::endOfStream);
    EXPECT_TRUE(read.bytes.empty());

    // A reply may outlive its server. Calling it writes nothing, but its completion still runs,
    // once and with false.
    replies[0].second("{}", record());
    ASSERT_TRUE(awaitCompletions(1));
    loop->runFor(0.05);
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_TRUE(readRaw(held.get()).bytes.empty());
}

}  // namespace
}  // namespace korvane
