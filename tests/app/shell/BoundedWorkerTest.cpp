#include "app/shell/BoundedWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace korvane {
namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

// Real threads and a real bound: the point is how long destruction may wait.
TEST(BoundedWorker, DestructionRunsFinishedWorkAndLeavesAStuckJobBehind) {
    // The flag is per process: another test of this run may have set it already.
    const bool before = BoundedWorker::abandoned();
    int ran = 0;
    {
        BoundedWorker worker(5.0);
        ASSERT_TRUE(worker.post([&] { ++ran; }));
        ASSERT_TRUE(worker.post([&] { ++ran; }));
    }
    // Both jobs ran before the thread was joined; nothing was left running.
    EXPECT_EQ(ran, 2);
    if (!before) {
        EXPECT_FALSE(BoundedWorker::abandoned());
    }

    auto gate = std::make_shared<Gate>();
    {
        BoundedWorker worker(0.05);
        ASSERT_TRUE(worker.post([gate] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        }));
    }
    EXPECT_TRUE(BoundedWorker::abandoned());
    // The abandoned thread finishes its job and then waits for work that never comes.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
    gate->opened.notify_all();
}

}  // namespace
}  // namespace korvane
