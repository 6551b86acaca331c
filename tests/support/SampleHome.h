#pragma once
// A realistic home folder with sessions of every source the monitor reads, in every phase,
// dated relative to `now` so that recent sessions stay active. Used by the
// korvane-sample-home tool, the end-to-end test of `korvane --check` and the benchmarks.

#include "core/Date.h"
#include "support/FixtureHome.h"

namespace korvane::testing {

void writeSampleHome(FixtureHome& home, Date now);

}  // namespace korvane::testing
