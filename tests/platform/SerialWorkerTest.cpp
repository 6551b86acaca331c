/*
 * Checks the two workers' promises: the threaded one runs jobs singly, in posting order and off
 * the caller's thread, and finishes them all before its destructor returns, while the inline one
 * runs each job inside post.
 */
#include "platform/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(ThreadedSerialWorker, RunsJobsOneAtATimeInPostingOrderOffTheCallersThread) {
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onCaller{false};
    const std::thread::id caller = std::this_thread::get_id();
    {
        ThreadedSerialWorker worker;
        ASSERT_TRUE(worker.running());
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(worker.post([&, i] {
                // The counter is raised on entry and lowered on exit, so a value above 1 means
                // that two jobs were inside at once.
                if (++inside > 1) overlapped = true;
                if (std::this_thread::get_id() == caller) onCaller = true;
                {
                    std::lock_guard lock(mutex);
                    order.push_back(i);
                }
                --inside;
            }));
        }
    }  // destruction runs everything posted before it returns
    // Checked first, as the loop below indexes 200 entries.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(ThreadedSerialWorker, AJobMayPostAnotherThatStillRunsBeforeDestructionEnds) {
    std::atomic<int> ran{0};
    {
        ThreadedSerialWorker worker;
        worker.post([&] {
            ++ran;
            // Posted from inside a job, perhaps when destruction has already begun; it must still
            // run, which makes the count 2.
            worker.post([&] { ++ran; });
        });
    }
    EXPECT_EQ(ran.load(), 2);
}

TEST(InlineSerialWorker, RunsEachJobBeforePostReturns) {
    InlineSerialWorker worker;
    std::vector<int> order;
    EXPECT_TRUE(worker.post([&] { order.push_back(1); }));
    // Lands between 1 and 3 only if post ran its job before returning.
    order.push_back(2);
    EXPECT_TRUE(worker.post([&] { order.push_back(3); }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace korvane
