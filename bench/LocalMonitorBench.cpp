// The --check read on generated homes of 200 and 2000 sessions (Codex and Claude Code mixed,
// logs of 64 KiB to 2 MiB): the first read of a fresh monitor and the refresh of an unchanged
// home, each on one thread and on all cores side by side, with the bytes read (rchar of
// /proc/self/io), the full path resolutions and the peak RSS as counters. Aims: a
// refresh costs at most 2% of the first read; peak RSS under 64 MiB at 2000 sessions; the
// first read reads no more than the tail windows (and Claude Code heads) of the logs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "sessions/LocalMonitor.h"
#include "sessions/readers/ClaudeCodeSessions.h"
#include "sessions/readers/CodexSessions.h"
#include "support/BenchHomes.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

class Home {
  public:
    explicit Home(int sessions) { testing::writeSessionsHome(m_home, sessions); }
    const std::string& path() const { return m_home.path(); }

  private:
    testing::FixtureHome m_home;
};

// A monitor on `threads` threads (0: all cores) whose log readers count full resolutions.
std::unique_ptr<LocalMonitor> monitorOf(const Home& home, size_t threads, int* resolutions) {
    ResolvePath counting = [resolutions](const std::string& path) {
        ++*resolutions;
        return resolvePath(path);
    };
    auto readers = LocalMonitor::builtInReaders();
    readers[sources::kCodex] = std::make_unique<CodexSessions>(counting);
    readers[sources::kClaudeCode] = std::make_unique<ClaudeCodeSessions>(counting);
    return std::make_unique<LocalMonitor>(home.path(), std::move(readers), ReadThreads{threads});
}

Home& homeOf(int sessions) {
    static std::map<int, std::unique_ptr<Home>> homes;
    auto& home = homes[sessions];
    if (!home) home = std::make_unique<Home>(sessions);
    return *home;
}

void BM_FirstRead(benchmark::State& state) {
    Home& home = homeOf(static_cast<int>(state.range(0)));
    const auto threads = static_cast<size_t>(state.range(1));
    uint64_t bytes = 0;
    size_t listed = 0;
    int resolutions = 0;
    for (auto _ : state) {
        auto monitor = monitorOf(home, threads, &resolutions);
        uint64_t before = bytesRead();
        listed = monitor->read(SourceChanges::all(), {}, 1e9, Force::no).size();
        bytes = bytesRead() - before;
    }
    state.counters["sessions"] = static_cast<double>(listed);
    state.counters["MiB_read"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["peak_RSS_MiB"] = peakRssMiB();
}

void BM_Refresh(benchmark::State& state) {
    Home& home = homeOf(static_cast<int>(state.range(0)));
    int resolutions = 0;
    auto monitor = monitorOf(home, static_cast<size_t>(state.range(1)), &resolutions);
    monitor->read(SourceChanges::all(), {}, 1e9, Force::no);
    uint64_t bytes = 0;
    int perRefresh = 0;
    for (auto _ : state) {
        resolutions = 0;
        uint64_t before = bytesRead();
        benchmark::DoNotOptimize(monitor->read(SourceChanges::all(), {}, 1e9, Force::no));
        bytes = bytesRead() - before;
        perRefresh = resolutions;
    }
    state.counters["KiB_read"] = static_cast<double>(bytes) / 1024.0;
    state.counters["resolutions"] = perRefresh;
    state.counters["peak_RSS_MiB"] = peakRssMiB();
}

// Arguments: sessions, threads (0: all cores). Wall time matters here, not the main thread's.
BENCHMARK(BM_FirstRead)
    ->ArgsProduct({{200, 2000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_Refresh)
    ->ArgsProduct({{200, 2000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korvane
