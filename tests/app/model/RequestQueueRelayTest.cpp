// The request queue behind the real relay: `korvane hook claude --interactive` runs as a
// child process on a socket in a temporary runtime folder, and what it prints is exactly what
// the agent would get for the user's answer (nothing when the request is handed back).

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/RequestQueue.h"
#include "bridge/LocalRelay.h"
#include "bridge/LocalRelayHarness.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/Subprocess.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::pumpUntil;
using testing::realNow;
using Outcome = PanelNotice::Outcome;

// Everything the child prints until it closes its output, within `seconds`.
std::string drain(int fd, double seconds) {
    std::string out;
    const double deadline = realNow() + seconds;
    char buffer[4096];
    while (realNow() < deadline) {
        // Waits in slices of 50 ms so that the deadline is looked at again even when the child
        // stays silent.
        pollfd p{fd, POLLIN, 0};
        // A timeout and a poll error, such as an interrupting signal, are both retried until the
        // deadline.
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero means the child closed its output. A read error ends the loop too, and what has
        // been collected so far is returned.
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(RequestQueueRelay, TheHookCommandPrintsTheAnswerByteForByte) {
    const char* binaries = std::getenv("KORVANE_BINARY_DIR");
    if (!binaries) GTEST_SKIP() << "KORVANE_BINARY_DIR is not set";
    const std::string payload = writeJson(Json{{"session_id", "s-1"},
                                               {"hook_event_name", "PermissionRequest"},
                                               {"cwd", "/work/app"},
                                               {"tool_name", "Bash"},
                                               {"tool_input", {{"command", "ls -la"}}},
                                               {"tool_use_id", "call-1"}});
    struct Row {
        const char* name;
        // No value hands the request back to the agent, which is different from answering "deny".
        std::optional<std::string> answer;
        Outcome outcome;
        std::string printed;
    };
    const Row rows[] = {
        {"allowed", "allow", Outcome::delivered,
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},)"
         R"("hookEventName":"PermissionRequest"}})"},
        {"denied", "deny", Outcome::delivered,
         R"({"hookSpecificOutput":{"decision":{"behavior":"deny"},)"
         R"("hookEventName":"PermissionRequest"}})"},
        {"handed back", std::nullopt, Outcome::returned, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::FixtureHome runtime;
        // The XDG base directory specification asks for a runtime folder with mode 0700.
        ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
        // Must come before defaultPath() and before the child starts, so that both sides look for
        // the socket in this row's own folder.
        testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());

        std::unique_ptr<EventLoop> loop = EventLoop::create();
        ASSERT_TRUE(loop);
        SystemClock clock;
        std::vector<PanelNotice> notices;
        RequestQueue::Context context;
        context.showNotice = [&notices](PanelNotice n) { notices.push_back(std::move(n)); };
        RequestQueue queue(*loop, clock, context);
        // Declared after queue, so it is destroyed first and its callback, which refers to queue,
        // cannot outlive it.
        LocalRelay relay(LocalRelay::defaultPath(), *loop, clock);
        // The relay has to be listening before the child is launched, or the hook would find
        // nobody to connect to.
        ASSERT_TRUE(relay.start(
            [&queue](Incoming incoming, RelayReply reply) { queue.accept(incoming, reply); }));

        auto child = Subprocess::start(std::string(binaries) + "/korvane",
                                       {"hook", "claude", "--interactive"}, "/", clock);
        ASSERT_TRUE(child.has_value());
        ASSERT_TRUE(child->write(payload));
        // Closing the input marks the end of the payload for a child that reads to the end.
        child->closeInput();

        // The request arrives through the event loop, so the loop has to be run until the prompt
        // is queued; reading the queue directly after the start would find it empty.
        ASSERT_TRUE(pumpUntil(*loop, [&] { return !queue.prompts().empty(); }));
        // Taken as a copy, so the id stays usable however resolve changes the list. The owner is
        // the source name joined to the payload's session_id.
        const Prompt prompt = queue.prompts().front();
        EXPECT_EQ(prompt.owner, "Claude Code:s-1");
        queue.resolve(prompt.id, row.answer);
        // The loop is run until the outcome is known, because drain below only reads the pipe and
        // would not move the relay forward.
        ASSERT_TRUE(pumpUntil(*loop, [&] { return !notices.empty(); }));

        const std::string printed = drain(child->output(), 20);
        EXPECT_TRUE(child->waitFor(20));
        // Handing back is not an error for the hook: it exits with 0 and prints nothing, like the
        // answered rows apart from the text.
        EXPECT_EQ(child->status(), 0);
        EXPECT_EQ(printed, row.printed);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(std::get<Outcome>(notices[0].kind), row.outcome);
        EXPECT_EQ(notices[0].project, "/work/app");
        // An entry for the source is expected after "allow" and "deny" alike, and none when the
        // request was handed back.
        EXPECT_EQ(queue.deliveryChecks().count("Claude Code"), row.answer ? 1u : 0u);
    }
}

}  // namespace
}  // namespace korvane
