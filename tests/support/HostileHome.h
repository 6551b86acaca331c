#pragma once
// A home whose Codex and Claude Code logs try every path rule of the log readers: links
// inside and outside the roots (retargeted between scans), folder links, duplicate rollout
// rows, rollout paths with "..", "//", a trailing "/", missing and relative paths, logs over
// the tail window and lines over the large-line limit. Enough logs that a read uses the pool.
// Pure builders on a FixtureHome; any thread, one at a time per home.

#include <set>
#include <string>

#include "support/FixtureHome.h"

namespace korvane::testing {

// Builds the home: Codex state database and rollout logs, Claude Code project logs.
void writeHostileHome(FixtureHome& home);
// Changes it between scans, a different change per `round` (1, 2, ...): links retargeted
// between inside and outside the roots, logs grown, shrunk and replaced, a thread renamed.
// Returns the logs it touched, as the watcher would name them.
std::set<std::string> changeHostileHome(FixtureHome& home, int round);

}  // namespace korvane::testing
