#pragma once
// Time sources. `now()` is wall time (a Date); `steady()` is monotonic seconds for intervals
// that must survive clock changes (throttles, deadlines: the relay's, the HTTP idle limit, a
// child's grace period, the Codex exchange). Injected everywhere, so tests of time-dependent
// logic move a fake clock instead of sleeping; only tests whose point is how a real socket,
// child or server behaves over time wait in real time. Implementations may be read from any
// thread.

#include "core/Date.h"

namespace korvane {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual double steady() const = 0;
};

class SystemClock final : public Clock {
  public:
    Date now() const override;
    double steady() const override;
};

}  // namespace korvane
