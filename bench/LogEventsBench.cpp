// Session log reader throughput: a fresh 512 KiB window of realistic Codex and Claude Code
// lines, beside simdjson's bare parse of the same lines (the ceiling), and resumed reads
// whose cost should follow the bytes appended since the cursor.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sessions/readers/LogEvents.h"
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

namespace codex = testing::codex;
namespace claude = testing::claude;

constexpr size_t kWindow = LogEvents::kTailWindow;

AgentEvent seedFor(const char* source) {
    AgentEvent event;
    event.source = source;
    event.session = "0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a81";
    event.date = kDistantPast;
    return event;
}

// Whole realistic turns until the window is full, cut at a line end.
std::string window(const char* source) {
    std::string out;
    for (uint32_t turn = 1; out.size() < kWindow + 65536; ++turn) {
        std::string id = "turn-" + std::to_string(turn);
        out += std::string_view(source) == sources::kCodex ? codex::turn(id, 6000, turn)
                                                           : claude::turn(id, 6000, turn);
    }
    out.resize(kWindow);
    out.resize(out.rfind('\n') + 1);
    return out;
}

struct LogFixture {
    explicit LogFixture(const char* source) : seed(seedFor(source)), bytes(window(source)) {
        path = home.write("session.jsonl", bytes);
        stamp = *FileStamp::of(path);
    }
    testing::FixtureHome home;
    AgentEvent seed;
    std::string bytes;
    std::string path;
    FileStamp stamp;
};

void freshRead(benchmark::State& state, const char* source) {
    LogFixture log(source);
    for (auto _ : state) {
        auto result = LogEvents::read(log.path, log.seed, log.stamp, nullptr, nullptr);
        if (!result || !*result) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.bytes.size()));
}

// Every line parsed with one reused DOM parser and nothing looked up: the ceiling.
void bareParse(benchmark::State& state, const char* source) {
    std::string bytes = window(source);
    const size_t size = bytes.size();
    bytes.append(simdjson::SIMDJSON_PADDING, '\0');
    simdjson::dom::parser parser;
    for (auto _ : state) {
        size_t objects = 0;
        for (size_t at = 0; at < size;) {
            const char* feed =
                static_cast<const char*>(std::memchr(bytes.data() + at, '\n', size - at));
            size_t end = feed ? static_cast<size_t>(feed - bytes.data()) : size;
            simdjson::dom::element value;
            if (end > at &&
                parser.parse(bytes.data() + at, end - at, false).get(value) == simdjson::SUCCESS)
                objects += value.is_object();
            at = end + 1;
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// A log read once up to `cut`, then grown by the appended lines: each iteration resumes
// from the same cursor over the same appended bytes.
void resumedRead(benchmark::State& state, const char* source) {
    LogFixture log(source);
    const size_t appended = static_cast<size_t>(state.range(0));
    std::string grown;
    for (uint32_t turn = 900; grown.size() < appended; ++turn) {
        std::string id = "turn-" + std::to_string(turn);
        grown += std::string_view(source) == sources::kCodex ? codex::turn(id, 6000, turn)
                                                             : claude::turn(id, 6000, turn);
    }
    // Exactly one line for the smallest size, else whole lines up to the size.
    size_t take = grown.find('\n') + 1;
    while (take < appended) {
        size_t next = grown.find('\n', take);
        if (next == std::string::npos || next + 1 > appended) break;
        take = next + 1;
    }
    grown.resize(take);
    FileStamp before = log.stamp;
    auto first = LogEvents::read(log.path, log.seed, before, nullptr, nullptr);
    if (!first || !*first) {
        state.SkipWithError("first read failed");
        return;
    }
    log.home.append("session.jsonl", grown);
    FileStamp after = *FileStamp::of(log.path);
    const LogEvents::Result previous = **first;
    for (auto _ : state) {
        auto result = LogEvents::read(log.path, log.seed, after, &previous.event, &previous.cursor);
        if (!result || !*result || (*result)->cursor.offset != after.size)
            state.SkipWithError("resume failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * grown.size()));
    state.counters["appended"] = static_cast<double>(grown.size());
}

BENCHMARK_CAPTURE(freshRead, codex, sources::kCodex)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bareParse, codex, sources::kCodex)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(freshRead, claude, sources::kClaudeCode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bareParse, claude, sources::kClaudeCode)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(resumedRead, codex, sources::kCodex)
    ->Arg(1)
    ->Arg(16 * 1024)
    ->Arg(128 * 1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(resumedRead, claude, sources::kClaudeCode)
    ->Arg(1)
    ->Arg(16 * 1024)
    ->Arg(128 * 1024)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane
