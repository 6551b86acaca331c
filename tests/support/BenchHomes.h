#pragma once
// Generated homes for the benchmarks: Codex and Claude Code sessions mixed, with logs of
// 64 KiB to 2 MiB, and a home of logs that are each one long line. The same arguments give
// the same files. Pure builders on a FixtureHome; any thread, one at a time per home.

#include <cstddef>

#include "support/FixtureHome.h"

namespace korvane::testing {

// `sessions` sessions, every other one Codex (one state database) and Claude Code (in 40
// project folders).
void writeSessionsHome(FixtureHome& home, int sessions);
// `logs` Claude Code logs of one line of `lineBytes` bytes each.
void writeLongLineHome(FixtureHome& home, int logs, size_t lineBytes);

}  // namespace korvane::testing
