/*
 * Derives the shared step from the steady clock and runs one timer for all workers. Joining starts
 * nothing; setPlaying and leave go through arm, which cancels the timer when nobody plays and
 * otherwise schedules the next step boundary. When it fires, tick calls the playing workers and
 * arms again.
 */
#include "app/views/island/WorkerTicker.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvane {

namespace {

constexpr double kStep = WorkerTicker::kPeriod / WorkerTicker::kSteps;
// A coarse timer may fire a few milliseconds before the boundary; it still means the next step.
constexpr double kSlack = 0.01;

}  // namespace

WorkerTicker::WorkerTicker(const Clock& clock, Scheduler& scheduler)
    : m_clock(clock), m_scheduler(scheduler) {}

WorkerTicker::Id WorkerTicker::join(std::function<void()> changed) {
    const Id id = ++m_next;
    m_workers.emplace(id, Worker{std::move(changed), false});
    return id;
}

void WorkerTicker::leave(Id id) {
    m_workers.erase(id);
    arm();
}

void WorkerTicker::setPlaying(Id id, bool playing) {
    const auto it = m_workers.find(id);
    if (it == m_workers.end() || it->second.playing == playing) return;
    it->second.playing = playing;
    arm();
}

int WorkerTicker::step() const {
    // A wake at 0.495 s counts as 0.505 s, and 0.505 / (1/6) is 3.03, so the step is 3 and not 2.
    const double phase = std::fmod(m_clock.steady() + kSlack, kPeriod);
    return std::clamp(static_cast<int>(std::floor(phase / kStep)), 0, kSteps - 1);
}

void WorkerTicker::setMotion(Motion motion) {
    if (motion == m_motion) return;
    m_motion = motion;
    std::vector<std::function<void()>> all;
    for (const auto& [id, worker] : m_workers)
        all.push_back(worker.changed);
    for (const auto& changed : all)
        changed();
}

void WorkerTicker::arm() {
    const bool anyPlaying = std::any_of(m_workers.begin(), m_workers.end(),
                                        [](const auto& entry) { return entry.second.playing; });
    if (!anyPlaying) {
        m_timer.cancel();
        return;
    }
    if (m_timer.active()) return;
    const double now = m_clock.steady();
    // At 0.495 s the boundary at 0.5 already counts as reached, so the next wake is at 4/6 s,
    // about 0.172 s away. Without the slack, an early wake would be followed by a second one for
    // the same step.
    const double next = (std::floor((now + kSlack) / kStep) + 1) * kStep;
    m_timer = m_scheduler.after(next - now, [this] { tick(); });
}

void WorkerTicker::tick() {
    // Dropped before the callbacks run, so one that calls setPlaying can arm a new wake; the arm
    // at the end then keeps that timer.
    m_timer = Scheduler::Handle();
    // A copy: a worker may hide (and stop playing) from inside its callback.
    std::vector<std::function<void()>> playing;
    for (const auto& [id, worker] : m_workers)
        if (worker.playing) playing.push_back(worker.changed);
    for (const auto& changed : playing)
        changed();
    arm();
}

}  // namespace korvane
