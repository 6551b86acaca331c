// The --check read on generated homes of 200 and 2000 sessions (Codex and Claude Code mixed,
// logs of 64 KiB to 2 MiB): the first read of a fresh monitor and the refresh of an unchanged
// home, with the bytes read (rchar of /proc/self/io) and the peak RSS as counters. Aims: a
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
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

namespace codex = testing::codex;
namespace claude = testing::claude;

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

std::string uuid(int n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "0195a3c2-7d41-7b10-9f2e-%012d", n);
    return buffer;
}

// Log-uniform sizes between 64 KiB and 2 MiB, the same for every run.
size_t sizeFor(int n) {
    double t = std::fmod(n * 0.6180339887, 1.0);
    return static_cast<size_t>(65536.0 * std::pow(32.0, t));
}

class Home {
  public:
    explicit Home(int sessions) {
        std::string sql =
            "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT, title TEXT, cwd TEXT, "
            "source TEXT, archived INTEGER DEFAULT 0, updated_at INTEGER);BEGIN;";
        for (int n = 0; n < sessions; ++n) {
            size_t size = sizeFor(n);
            if (n % 2 == 0) {
                std::string relative = ".codex/sessions/2025/06/01/rollout-" + uuid(n) + ".jsonl";
                std::string head = codex::sessionMeta("/work/p") + codex::turnContext("/work/p");
                std::string log = head + testing::fillTo(size - head.size() - 4096,
                                                         codex::kMinFiller, codex::filler);
                log += codex::turn("t", 2000, static_cast<uint32_t>(n));
                std::string path = m_home.write(relative, log);
                sql += "INSERT INTO threads VALUES('" + uuid(n) + "', '" + path + "', 'Session " +
                       std::to_string(n) + "', '/work/p', 'cli', 0, " + std::to_string(n) + ");";
            } else {
                std::string relative =
                    ".claude/projects/p" + std::to_string(n % 40) + "/" + uuid(n) + ".jsonl";
                std::string head = claude::user("Start here");
                std::string log = head + testing::fillTo(size - head.size() - 4096,
                                                         claude::kMinFiller, claude::filler);
                log += claude::turn("p-2", 2000, static_cast<uint32_t>(n));
                m_home.write(relative, log);
            }
        }
        m_home.sqlite(".codex/state_5.sqlite", sql + "COMMIT;");
    }
    const std::string& path() const { return m_home.path(); }

  private:
    testing::FixtureHome m_home;
};

Home& homeOf(int sessions) {
    static std::map<int, std::unique_ptr<Home>> homes;
    auto& home = homes[sessions];
    if (!home) home = std::make_unique<Home>(sessions);
    return *home;
}

void BM_FirstRead(benchmark::State& state) {
    Home& home = homeOf(static_cast<int>(state.range(0)));
    uint64_t bytes = 0;
    size_t listed = 0;
    for (auto _ : state) {
        LocalMonitor monitor(home.path());
        uint64_t before = bytesRead();
        listed = monitor.read(SourceChanges::all(), {}, 1e9, Force::no).size();
        bytes = bytesRead() - before;
    }
    state.counters["sessions"] = static_cast<double>(listed);
    state.counters["MiB_read"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["peak_RSS_MiB"] = peakRssMiB();
}

void BM_Refresh(benchmark::State& state) {
    Home& home = homeOf(static_cast<int>(state.range(0)));
    LocalMonitor monitor(home.path());
    monitor.read(SourceChanges::all(), {}, 1e9, Force::no);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint64_t before = bytesRead();
        benchmark::DoNotOptimize(monitor.read(SourceChanges::all(), {}, 1e9, Force::no));
        bytes = bytesRead() - before;
    }
    state.counters["KiB_read"] = static_cast<double>(bytes) / 1024.0;
    state.counters["peak_RSS_MiB"] = peakRssMiB();
}

BENCHMARK(BM_FirstRead)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Refresh)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
