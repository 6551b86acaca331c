// The relay as the app and the hook modes use it: the default socket path, and hook calls
// parsed into messages on their way to the main thread.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/LocalRelay.h"
#include "bridge/LocalRelayHarness.h"
#include "core/Json.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::pumpUntil;

TEST(LocalRelay, TheDefaultPathIsTheUsersSocketInThePrivateRuntimeFolder) {
    testing::FixtureHome home;
    std::string runtime = home.mkdir("run");
    // The mode is set with chmod rather than left to folder creation, so the umask cannot change
    // it.
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(LocalRelay::defaultPath(),
              runtime + "/Korvane-" + std::to_string(getuid()) + ".sock");
    // A relay built without arguments takes the same path. Both calls run while the changed
    // XDG_RUNTIME_DIR is in scope, so they resolve to the same folder.
    EXPECT_EQ(LocalRelay().path(), LocalRelay::defaultPath());
}

TEST(LocalRelay, OnlyARelayWithAMainThreadCanServe) {
    testing::FixtureHome home;
    LocalRelay client(home.at("relay.sock"));
    EXPECT_FALSE(client.start([](Incoming, RelayReply) {}));
    // The refused start must not leave a socket file behind either.
    EXPECT_NE(::access(home.at("relay.sock").c_str(), F_OK), 0);
}

// Runs a serving relay on the test's thread. The handler only stores each message and its reply;
// call() gives the answers later, while it pumps the loop.
class LocalRelayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(relay.start([this](Incoming incoming, RelayReply reply) {
            received.push_back(incoming);
            replies.push_back(reply);
        }));
    }
    // Unanswered replies are dropped while the relay is still alive. Left to the members'
    // destruction they would outlive it, because the relay is declared last and so destroyed
    // first.
    void TearDown() override { replies.clear(); }

    // Runs the hook client on its own thread while this one serves as the main thread.
    std::optional<std::string> call(std::string payload, std::string provider,
                                    Interactive interactive, std::string* printed = nullptr) {
        // Written by the hook thread and read here only after the join.
        std::optional<std::string> result;
        std::atomic<bool> done{false};
        std::thread hook([&] {
            LocalRelay client(relay.path());
            result = client.send(payload, provider, interactive, [&](std::string_view body) {
                // Returning true reports the answer as printed even when the caller passed no
                // string to keep it in.
                if (printed) *printed = body;
                return true;
            });
            done.store(true);
        });
        // The loop runs in short slices, so a finished hook is noticed soon and replies collected
        // in one slice are answered right after it.
        while (!done.load()) {
            loop->runFor(0.005);
            // Each stored reply gets the same text, whether or not the client waits for one; the
            // completion callback records whether it was delivered.
            for (RelayReply& reply : replies)
                reply(answer, [this](bool delivered) { completions.push_back(delivered); });
            replies.clear();
        }
        hook.join();
        return result;
    }

    testing::FixtureHome home;
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    SystemClock clock;
    std::vector<Incoming> received;
    std::vector<RelayReply> replies;
    std::vector<bool> completions;
    std::string answer;
    LocalRelay relay{home.at("relay.sock"), *loop, clock};
};

TEST_F(LocalRelayTest, AnApprovalReachesTheMainThreadAndItsAnswerTheHook) {
    std::string payload =
        R"({"session_id":"s-1","hook_event_name":"PermissionRequest","cwd":"/work",)"
        R"("tool_name":"Bash","tool_input":{"command":"ls"}})";
    answer = R"({"decision":"allow"})";
    std::string printed;
    EXPECT_EQ(call(payload, "claude", Interactive::yes, &printed), answer);
    EXPECT_EQ(printed, answer);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].event.source, "Claude Code");
    EXPECT_EQ(received[0].event.session, "s-1");
    // The request is optional, so the test stops here rather than read an absent one.
    ASSERT_TRUE(received[0].request);
    EXPECT_TRUE(received[0].request->isApproval);
    // The client can finish before the server has handled its acknowledgement, so the loop is
    // pumped further until the completion arrives.
    ASSERT_TRUE(pumpUntil(*loop, [&] { return completions.size() == 1; }));
    EXPECT_TRUE(completions[0]);
}

TEST_F(LocalRelayTest, PlainEventsAndRejectedPayloadsGetNoAnswer) {
    answer = R"({"decision":"allow"})";
    struct Case {
        const char* name;
        std::string payload;
        std::string provider;
        Interactive interactive;
        // Serves as the expected number of received messages and also of completions, since each
        // accepted message is answered once.
        size_t messages;
    };
    // Accepted payloads give one message, rejected ones none. The provider is matched by case:
    // "codex" is accepted and "Codex" is not.
    const Case cases[] = {
        {"event from outside",
         R"({"session_id":"e-1","agent":"Builder","type":"running","title":"Build"})", "custom",
         Interactive::no, 1},
        {"interactive call without a request", R"({"session_id":"s-2","hook_event_name":"Stop"})",
         "codex", Interactive::yes, 1},
        {"unknown provider", R"({"session_id":"s-3","hook_event_name":"Stop"})", "Codex",
         Interactive::yes, 0},
        {"not JSON", "session", "codex", Interactive::yes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        completions.clear();
        std::string printed;
        // The result must hold an empty string. An optional without a value would not compare
        // equal to "", so a failed call is told apart from an empty answer.
        EXPECT_EQ(call(c.payload, c.provider, c.interactive, &printed), "");
        EXPECT_EQ(printed, "");
        EXPECT_EQ(received.size(), c.messages);
        ASSERT_TRUE(pumpUntil(*loop, [&] { return completions.size() == c.messages; }));
        for (bool delivered : completions)
            EXPECT_FALSE(delivered);
    }
}

}  // namespace
}  // namespace korvane
