#pragma once
// The one clock every pixel worker plays from, so all of them (island and panel header) show
// the same step at the same moment: the step is the steady time modulo the 4 s loop, in 24
// steps of 1/6 s. Workers join it; while at least one of them is playing (visible and
// animated) it wakes at each step boundary and tells the playing ones, and while none plays
// it holds no timer at all. It also carries the desktop's reduced-motion setting, which every
// worker follows. Owned by the shell and outlives its workers; main thread only.

#include <cstdint>
#include <functional>
#include <map>

#include "platform/Clock.h"
#include "platform/Scheduler.h"

namespace korvane {

enum class Motion { full, reduced };

class WorkerTicker {
  public:
    using Id = uint64_t;
    static constexpr double kPeriod = 4.0;
    static constexpr int kSteps = 24;

    WorkerTicker(const Clock& clock, Scheduler& scheduler);
    WorkerTicker(const WorkerTicker&) = delete;
    WorkerTicker& operator=(const WorkerTicker&) = delete;

    // `changed` runs on every step while the worker plays, and on every change of motion.
    Id join(std::function<void()> changed);
    void leave(Id id);
    void setPlaying(Id id, bool playing);

    // The step now, 0 to 23.
    int step() const;
    bool ticking() const { return m_timer.active(); }

    Motion motion() const { return m_motion; }
    void setMotion(Motion motion);

  private:
    struct Worker {
        std::function<void()> changed;
        bool playing = false;
    };

    void arm();
    void tick();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::map<Id, Worker> m_workers;
    Id m_next = 0;
    Motion m_motion = Motion::full;
    Scheduler::Handle m_timer;
};

}  // namespace korvane
