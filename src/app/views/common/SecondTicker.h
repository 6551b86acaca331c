#pragma once
// The one 1 Hz clock of every countdown and relative time the panel draws (the request chip,
// the request card's deadline, "now − created" texts), so they all change in the same frame.
// Views join with a callback; while at least one is joined it wakes at each whole second of
// the wall clock and calls them all, and while none is it holds no timer, so a hidden panel
// costs nothing. Owned by the shell (or a test) and outlives the views; main thread only.

#include <cstdint>
#include <functional>
#include <map>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace korvane {

class SecondTicker {
  public:
    using Id = uint64_t;

    SecondTicker(const Clock& clock, Scheduler& scheduler);
    SecondTicker(const SecondTicker&) = delete;
    SecondTicker& operator=(const SecondTicker&) = delete;

    Id join(std::function<void()> tick);
    void leave(Id id);

    const Clock& clock() const { return m_clock; }
    bool ticking() const { return m_timer.active(); }

  private:
    void arm();
    void tick();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::map<Id, std::function<void()>> m_joined;
    Id m_next = 0;
    Scheduler::Handle m_timer;
};

}  // namespace korvane
