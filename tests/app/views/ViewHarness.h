#pragma once
// A panel model with everything a view borrows beside it (fake clock and scheduler, the
// tickers, the artwork store, a recording workspace), for widget tests. Header-only; main
// thread only.

#include "app/model/ModelHarness.h"
#include "app/views/ViewServices.h"

namespace korvane::testing {

struct ViewHarness : ModelHarness, ViewServices {
    explicit ViewHarness(Date now = dateFromUnix(1.76e9))
        : ModelHarness(now), ViewServices(clock, scheduler, Desktop::recorded) {}
};

}  // namespace korvane::testing
