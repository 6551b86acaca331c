/*
 * Checks how WorkerPool hands out indices: each runs once, under a worker number below size(),
 * also when one pool is used for several batches.
 */
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(WorkerPool, EveryIndexRunsOnceOnAKnownWorkerInEveryBatch) {
    struct Case {
        size_t threads;
        size_t count;
    };
    // The cases cover a single thread, fewer jobs than threads, far more jobs than threads, and 0,
    // where the pool picks its own size.
    for (Case c : {Case{1, 50}, Case{4, 1}, Case{4, 3}, Case{4, 1000}, Case{0, 257}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.count << " jobs");
        WorkerPool pool(c.threads);
        for (int batch = 0; batch < 3; ++batch) {
            // Counters are atomic because jobs on different threads write to them.
            std::vector<std::atomic<int>> runs(c.count);
            std::atomic<bool> badWorker{false};
            pool.forEach(c.count, [&](size_t i, size_t worker) {
                runs[i]++;
                if (worker >= pool.size()) badWorker = true;
            });
            for (size_t i = 0; i < c.count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "index " << i;
            EXPECT_FALSE(badWorker);
        }
    }
}

TEST(WorkerPool, OneThreadRunsEverythingOnTheCallerInOrder) {
    WorkerPool pool(1);
    // A plain vector is enough here, as one thread means that the jobs run on the caller.
    std::vector<size_t> order;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    pool.forEach(5, [&](size_t i, size_t worker) {
        order.push_back(i);
        elsewhere |= worker != 0 || std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(elsewhere);
}

TEST(WorkerPool, ZeroThreadsMeansOnePerCore) {
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_EQ(WorkerPool(0).size(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace korvane
