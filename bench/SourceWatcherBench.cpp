// Latency from a write to the watcher's callback (the 0.05 s window included, and the raw
// file events without it), and change sets per second while a writer storms ten logs.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/InotifyFileEvents.h"
#include "sessions/SourceWatcher.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

// Measures how fast an appended line reaches a callback, through InotifyFileEvents alone and
// through SourceWatcher, and how many change sets the watcher delivers while a second thread
// appends without pause. Each benchmark has its own fixture home and event loop, with its logs
// under kDay. The latency benchmarks write one line, run the loop until the callback sets a flag
// and quits it, and report the elapsed steady time themselves.
const std::string kDay = ".codex/sessions/2025/06/01";

void BM_FileEventLatency(benchmark::State& state) {
    testing::FixtureHome home;
    std::string log = home.write(kDay + "/rollout-a.jsonl", "");
    auto loop = EventLoop::create();
    auto events = InotifyFileEvents::open(*loop);
    if (!loop || !events ||
        !events->watch(home.at(kDay), FileEvents::Scope::entries, Links::refuse)) {
        state.SkipWithError("no inotify");
        return;
    }
    bool got = false;
    // Quitting the loop ends runFor as soon as the event arrives, so the measured time does not
    // include the rest of the five seconds.
    events->setSink([&](std::vector<FileEvents::Event>) {
        got = true;
        loop->quit();
    });
    // The log stays open for all iterations, so the timed part holds a write but no open or close.
    Fd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    SystemClock clock;
    for (auto _ : state) {
        got = false;
        double start = clock.steady();
        if (::write(fd.get(), "{}\n", 3) != 3) state.SkipWithError("write failed");
        // got decides when the wait is over; it is cleared before the write, so an event cannot be
        // missed between the write and this loop.
        while (!got && loop->runFor(5)) {
        }
        state.SetIterationTime(clock.steady() - start);
    }
}
// With manual time the report uses the values given to SetIterationTime, which leave out the work
// between iterations.
BENCHMARK(BM_FileEventLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_WriteToCallbackLatency(benchmark::State& state) {
    testing::FixtureHome home;
    std::string log = home.write(kDay + "/rollout-a.jsonl", "");
    auto loop = EventLoop::create();
    bool got = false;
    // The callback captures got and loop by reference, so both are declared before the watcher and
    // outlive it.
    auto watcher = SourceWatcher::create(
        home.path(),
        [&](SourceChanges) {
            got = true;
            loop->quit();
        },
        InotifyFileEvents::open(*loop), *loop);
    if (!watcher) {
        state.SkipWithError("no watcher");
        return;
    }
    Fd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    SystemClock clock;
    for (auto _ : state) {
        got = false;
        double start = clock.steady();
        if (::write(fd.get(), "{}\n", 3) != 3) state.SkipWithError("write failed");
        while (!got && loop->runFor(5)) {
        }
        state.SetIterationTime(clock.steady() - start);
    }
}
BENCHMARK(BM_WriteToCallbackLatency)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

void BM_WriteStorm(benchmark::State& state) {
    constexpr int kLogs = 10;
    constexpr double kSeconds = 1.0;
    testing::FixtureHome home;
    std::vector<Fd> fds;
    for (int i = 0; i < kLogs; ++i) {
        std::string log = home.write(kDay + "/storm-" + std::to_string(i) + ".jsonl", "");
        fds.emplace_back(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    }
    auto loop = EventLoop::create();
    size_t batches = 0;
    size_t largest = 0;
    auto watcher = SourceWatcher::create(
        home.path(),
        [&](SourceChanges c) {
            // batches starts again at zero in each iteration, while largest keeps the longest file
            // list of a single source over the whole run.
            ++batches;
            for (const auto& [source, files] : c.files)
                largest = std::max(largest, files.size());
        },
        InotifyFileEvents::open(*loop), *loop);
    if (!watcher) {
        state.SkipWithError("no watcher");
        return;
    }
    double totalSeconds = 0;
    size_t totalBatches = 0;
    long totalWrites = 0;
    for (auto _ : state) {
        // These two are shared with the writer thread and so are atomic. batches is a plain
        // counter, changed only by the watcher's callback.
        std::atomic<bool> stop{false};
        std::atomic<long> writes{0};
        batches = 0;
        std::thread writer([&] {
            for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                // Writes go round the logs in turn: i = 23 goes to log 3. A short or failed write
                // ends the writer early.
                if (::write(fds[static_cast<size_t>(i % kLogs)].get(), "{}\n", 3) != 3) break;
                writes.fetch_add(1, std::memory_order_relaxed);
            }
        });
        loop->runFor(kSeconds);
        stop = true;
        // Joining before writes is read makes the count final, and it ends the thread before the
        // locals it captured go out of scope.
        writer.join();
        totalSeconds += kSeconds;
        totalBatches += batches;
        totalWrites += writes.load();
        // Change sets that arrive here come after the totals were taken, and batches is cleared
        // before the next storm, so they count towards neither rate.
        loop->runFor(2 * SourceWatcher::kLatency);  // the last window closes
    }
    // Only the storm seconds are in the divisor, not the draining: 60 change sets over three
    // iterations of one second give 20 per second.
    state.counters["change_sets_per_s"] = static_cast<double>(totalBatches) / totalSeconds;
    state.counters["writes_per_s"] = static_cast<double>(totalWrites) / totalSeconds;
    state.counters["largest_file_list"] = static_cast<double>(largest);
}
BENCHMARK(BM_WriteStorm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace korvane
