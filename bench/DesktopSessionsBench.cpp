// The MiniMax Code query on a database of 1 000 sessions and 40 000 usage rows without an
// index on the usage table's session id: the subquery per session against the grouped pass
// the reader chooses there. Figures, not a test; the two give the same rows.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/Paths.h"
#include "sessions/ReadOnlyDatabase.h"
#include "sessions/readers/DesktopSessions.h"
#include "support/DesktopFixtures.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

constexpr int kSessions = 1000;
constexpr int kUsageRows = 40000;

const std::string& database() {
    static std::unique_ptr<testing::FixtureHome> home;
    static std::string path;
    if (!home) {
        home = std::make_unique<testing::FixtureHome>();
        std::vector<testing::MiniMaxSession> sessions;
        for (int i = 0; i < kSessions; ++i) {
            testing::MiniMaxSession s;
            s.id = "session-" + std::to_string(i);
            s.status = "running";
            s.title = "Session " + std::to_string(i);
            s.updated = 1700000000000 + i;
            s.workspace = "/work/" + std::to_string(i);
            sessions.push_back(s);
        }
        path = testing::writeMiniMaxDatabase(*home, sessions);
        home->sqlite(paths::kMiniMaxDatabase,
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(kUsageRows - 1) +
                         ")\n"
                         "INSERT INTO local_runtime_token_usage (session_id, ts, raw)\n"
                         "SELECT 'session-' || (i % " +
                         std::to_string(kSessions) +
                         "), i, '{\"totalTokens\":' || i || '}' FROM n;");
    }
    return path;
}

void run(benchmark::State& state, const std::string& query) {
    ReadOnlyDatabase db(database());
    size_t rows = 0;
    for (auto _ : state) {
        auto result = db.query(query);
        rows = result ? result->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_MiniMaxSubqueryPerSession(benchmark::State& state) {
    run(state, DesktopSessions::miniMaxQuery());
}
BENCHMARK(BM_MiniMaxSubqueryPerSession)->Unit(benchmark::kMillisecond);

void BM_MiniMaxGroupedPass(benchmark::State& state) {
    run(state, DesktopSessions::miniMaxGroupedQuery());
}
BENCHMARK(BM_MiniMaxGroupedPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
