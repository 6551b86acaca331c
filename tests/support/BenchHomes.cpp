/*
 * Fills a FixtureHome with generated logs for benchmarks. The loop number drives the content: it
 * gives each log its identifier and folder, and in the mixed home also its size and format. Even
 * numbers there also add rows to one SQL script, which is run after the loop, once the log files
 * exist.
 */
#include "support/BenchHomes.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "support/LogBuilders.h"

namespace korvane::testing {
namespace {

std::string uuid(int n) {
    char buffer[40];
    // Twelve padded digits after the 24-character prefix give 36 characters, which fit the buffer
    // with the terminator.
    std::snprintf(buffer, sizeof buffer, "0195a3c2-7d41-7b10-9f2e-%012d", n);
    return buffer;
}

// Log-uniform sizes between 64 KiB and 2 MiB, the same for every run.
size_t sizeFor(int n) {
    // The fraction lies in [0, 1) and spreads neighbouring numbers apart. Session 0 gets 65536
    // bytes; session 1 gets about 558,000, as 32^0.618 is about 8.5.
    double t = std::fmod(n * 0.6180339887, 1.0);
    return static_cast<size_t>(65536.0 * std::pow(32.0, t));
}

}  // namespace

void writeSessionsHome(FixtureHome& home, int sessions) {
    std::string sql =
        "CREATE TABLE threads(id TEXT PRIMARY KEY, rollout_path TEXT, title TEXT, cwd TEXT, "
        "source TEXT, archived INTEGER DEFAULT 0, updated_at INTEGER);BEGIN;";
    for (int n = 0; n < sessions; ++n) {
        size_t size = sizeFor(n);
        if (n % 2 == 0) {
            std::string relative = ".codex/sessions/2025/06/01/rollout-" + uuid(n) + ".jsonl";
            std::string head = codex::sessionMeta("/work/p") + codex::turnContext("/work/p");
            // The 4096 bytes held back leave room for the closing turn. The subtraction is
            // unsigned, so with the smallest size the head must stay below 61440 bytes or the
            // result wraps.
            std::string log =
                head + fillTo(size - head.size() - 4096, codex::kMinFiller, codex::filler);
            log += codex::turn("t", 2000, static_cast<uint32_t>(n));
            // The log is written first because its row stores the returned path.
            std::string path = home.write(relative, log);
            sql += "INSERT INTO threads VALUES('" + uuid(n) + "', '" + path + "', 'Session " +
                   std::to_string(n) + "', '/work/p', 'cli', 0, " + std::to_string(n) + ");";
        } else {
            std::string relative =
                ".claude/projects/p" + std::to_string(n % 40) + "/" + uuid(n) + ".jsonl";
            std::string head = claude::user("Start here");
            std::string log =
                head + fillTo(size - head.size() - 4096, claude::kMinFiller, claude::filler);
            log += claude::turn("p-2", 2000, static_cast<uint32_t>(n));
            home.write(relative, log);
        }
    }
    home.sqlite(".codex/state_5.sqlite", sql + "COMMIT;");
}

void writeLongLineHome(FixtureHome& home, int logs, size_t lineBytes) {
    claude::Place place;
    for (int n = 0; n < logs; ++n) {
        // Keeps the session inside the record equal to the identifier in the file name.
        place.session = uuid(n);
        // One assistant record whose text fills the line.
        std::string line = claude::assistantText(prose(lineBytes, static_cast<uint32_t>(n)),
                                                 "end_turn", {}, "claude-sonnet-4-5", place);
        home.write(".claude/projects/p" + std::to_string(n % 10) + "/" + uuid(n) + ".jsonl", line);
    }
}

}  // namespace korvane::testing
