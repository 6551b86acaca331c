#pragma once
// What a view borrows beside the model (the tickers, the worker frames, the artwork store, a
// recording workspace and the ViewContext over them), on a harness's time. Harnesses and
// korvane-shot renderers hold one; it outlives the views made on it. Main thread only.

#include "app/views/ViewContext.h"
#include "support/FakeWorkspace.h"

namespace korvane::testing {

struct ViewServices {
    // Whether the context hands the views the recording workspace.
    enum class Desktop { none, recorded };

    ViewServices(const Clock& clock, Scheduler& scheduler, Desktop desktop = Desktop::none)
        : workers(clock, scheduler),
          seconds(clock, scheduler),
          context{clock,
                  scheduler,
                  workers,
                  frames,
                  artwork,
                  seconds,
                  desktop == Desktop::recorded ? &workspace : nullptr} {}

    WorkerTicker workers;
    WorkerFrames frames;
    AgentArtwork artwork;
    SecondTicker seconds;
    FakeWorkspace workspace;
    ViewContext context;
};

}  // namespace korvane::testing
