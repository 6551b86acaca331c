#pragma once
// Time sources. `now()` is wall time (a Date); `steady()` is monotonic seconds for intervals
// that must survive clock changes (throttles, deadlines). Injected everywhere, so tests drive
// time with a fake and never sleep.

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
