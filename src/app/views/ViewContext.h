#pragma once
// What every panel view borrows besides the model: the injected time, the shared tickers (the
// pixel workers' step clock and the 1 Hz clock of countdowns), the agents' pictures and the
// desktop. One per panel, built by the shell (or by a test or korvane-shot with fakes) before
// the views and outliving them; main thread only.

#include "app/views/common/AgentArtwork.h"
#include "app/views/common/SecondTicker.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

namespace korvane {

struct ViewContext {
    const Clock& clock;
    Scheduler& scheduler;
    WorkerTicker& workers;
    WorkerFrames& frames;
    AgentArtwork& artwork;
    SecondTicker& seconds;
    // None in pictures and widget tests that open nothing.
    Workspace* workspace = nullptr;
};

}  // namespace korvane
