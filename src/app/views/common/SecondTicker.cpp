#include "app/views/common/SecondTicker.h"

#include <cmath>
#include <vector>

namespace korvane {

namespace {
// A timer that fires a little early still means the next second.
constexpr double kSlack = 0.01;
}  // namespace

SecondTicker::SecondTicker(const Clock& clock, Scheduler& scheduler)
    : m_clock(clock), m_scheduler(scheduler) {}

SecondTicker::Id SecondTicker::join(std::function<void()> tick) {
    const Id id = ++m_next;
    m_joined.emplace(id, std::move(tick));
    arm();
    return id;
}

void SecondTicker::leave(Id id) {
    m_joined.erase(id);
    if (m_joined.empty()) m_timer.cancel();
}

void SecondTicker::arm() {
    if (m_joined.empty() || m_timer.active()) return;
    const double now = m_clock.now();
    const double next = std::floor(now + kSlack) + 1;
    m_timer = m_scheduler.after(next - now, [this] { tick(); });
}

void SecondTicker::tick() {
    m_timer = Scheduler::Handle();
    // A copy: a view may leave from inside its callback.
    std::vector<std::function<void()>> all;
    for (const auto& [id, tick] : m_joined)
        all.push_back(tick);
    for (const auto& tick : all)
        tick();
    arm();
}

}  // namespace korvane
