// Many hook calls at once through the real client and server: every client gets its own
// answer, and the process's descriptors and threads come back to where they were.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/LocalRelayHarness.h"
#include "bridge/RelayClient.h"
#include "bridge/RelayServer.h"
#include "platform/Clock.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::openDescriptors;
using testing::pumpUntil;
using testing::threadCount;
using testing::threadsSettleAt;

struct Load {
    const char* name;
    int clients;
    bool interactive;
};

class RelayStressTest : public ::testing::TestWithParam<Load> {};

TEST_P(RelayStressTest, EveryConcurrentClientGetsItsOwnAnswerAndNothingLeaks) {
    const Load load = GetParam();
    testing::FixtureHome home;
    std::unique_ptr<EventLoop> loop = EventLoop::create();
    SystemClock clock;
    // A loaded machine must not turn into failures here: limits far above the usual.
    RelayTimings timings;
    timings.send = 20;
    timings.plainReply = 20;
    timings.interactiveReply = 20;
    timings.request = 20;
    timings.acknowledgement = 20;
    size_t descriptors = openDescriptors();
    size_t threads = threadCount();

    std::vector<std::pair<std::string, RelayReply>> waiting;
    std::vector<bool> completions;
    auto server = std::make_unique<RelayServer>(home.at("relay.sock"), *loop, clock, timings);
    ASSERT_TRUE(server->start([&](RelayEnvelope envelope) {
        return RelayServer::Admission{clock.now(), [&, input = envelope.input](RelayReply reply) {
                                          waiting.emplace_back(input, std::move(reply));
                                      }};
    }));
    size_t serving = openDescriptors();
    size_t servingThreads = threadCount();

    std::vector<std::optional<std::string>> results(load.clients);
    std::vector<std::optional<std::string>> delivered(load.clients);
    std::atomic<int> finished{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < load.clients; ++i)
        clients.emplace_back([&, i] {
            results[i] = sendToRelay(
                server->path(), "client " + std::to_string(i), "codex",
                load.interactive ? Interactive::yes : Interactive::no,
                [&, i](std::string_view body) {
                    delivered[i] = std::string(body);
                    return true;
                },
                testing::kRealClock, timings);
            ++finished;
        });

    auto answer = [&](std::pair<std::string, RelayReply>& entry) {
        entry.second("answer to " + entry.first,
                     [&](bool acknowledged) { completions.push_back(acknowledged); });
    };
    // Failures are reported after the clients are joined: each ends within its own limits.
    bool allWaited = true;
    if (load.interactive) {
        // Every client waits at once; they are answered last to first.
        allWaited = pumpUntil(
            *loop, [&] { return waiting.size() == size_t(load.clients); }, 60);
        for (auto it = waiting.rbegin(); it != waiting.rend(); ++it)
            answer(*it);
        waiting.clear();
    }
    bool allCompleted = pumpUntil(
        *loop,
        [&] {
            for (auto& entry : waiting)
                answer(entry);
            waiting.clear();
            return completions.size() == size_t(load.clients);
        },
        60);
    for (std::thread& client : clients)
        client.join();
    EXPECT_TRUE(allWaited);
    ASSERT_TRUE(allCompleted);

    for (int i = 0; i < load.clients; ++i) {
        std::string expected = "answer to client " + std::to_string(i);
        EXPECT_EQ(results[i], expected) << i;
        EXPECT_EQ(delivered[i], load.interactive ? std::optional(expected) : std::nullopt);
    }
    // Only an acknowledged answer counts as delivered; answers to plain calls never are.
    EXPECT_EQ(std::count(completions.begin(), completions.end(), true),
              load.interactive ? load.clients : 0);

    EXPECT_EQ(openDescriptors(), serving);
    EXPECT_TRUE(threadsSettleAt(servingThreads)) << threadCount() << " threads";
    server.reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(threadsSettleAt(threads)) << threadCount() << " threads";
}

INSTANTIATE_TEST_SUITE_P(Loads, RelayStressTest,
                         ::testing::Values(Load{"plain", 200, false},
                                           Load{"interactive", 50, true}),
                         [](const ::testing::TestParamInfo<Load>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace korvane
