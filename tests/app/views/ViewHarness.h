#pragma once
// A panel model with everything a view borrows beside it (fake clock and scheduler, the
// tickers, the artwork store, a recording workspace), for widget tests. Header-only; main
// thread only.

#include "app/model/ModelHarness.h"
#include "app/views/ViewContext.h"
#include "support/FakeWorkspace.h"

namespace korvane::testing {

struct ViewHarness : ModelHarness {
    explicit ViewHarness(Date now = dateFromUnix(1.76e9)) : ModelHarness(now) {}

    WorkerTicker workers{clock, scheduler};
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds{clock, scheduler};
    FakeWorkspace workspace;
    ViewContext context{clock, scheduler, workers, frames, artwork, seconds, &workspace};
};

}  // namespace korvane::testing
