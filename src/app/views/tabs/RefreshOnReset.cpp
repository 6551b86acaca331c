/*
 * Turns the reports of each redraw into one tracked reset and waits for it in steps. `update`
 * stores the earliest reset and calls `check`, which either sleeps and runs again or, once the
 * time has passed, sets the display time. `stop` forgets the reset.
 */
#include "app/views/tabs/RefreshOnReset.h"

#include <algorithm>
#include <cmath>

#include "app/model/PanelModel.h"

namespace korvane {

RefreshOnReset::RefreshOnReset(PanelModel& model, Scheduler& scheduler, const Clock& clock)
    : m_model(model), m_scheduler(scheduler), m_clock(clock) {}

std::optional<Date> RefreshOnReset::earliestReset(const std::vector<UsageReport>& reports) {
    std::optional<Date> earliest;
    for (const auto& report : reports)
        for (const auto& window : report.quota)
            if (!earliest || window.reset < *earliest) earliest = window.reset;
    return earliest;
}

void RefreshOnReset::update(const std::vector<UsageReport>& reports) {
    std::optional<Date> identity = earliestReset(reports);
    if (m_identity && *m_identity == identity) return;
    m_sleep.cancel();
    // Stored before `check`, so an `update` for the same reset arriving during the assignment
    // returns early.
    m_identity = identity;
    check();
}

void RefreshOnReset::stop() {
    m_sleep.cancel();
    m_identity.reset();
}

void RefreshOnReset::check() {
    if (!m_identity || !*m_identity) return;
    double left = **m_identity - m_clock.now();
    // With 200000 seconds left the sleeps are 86400, 86400 and about 27200.
    if (left > 0) {
        // Whole nanoseconds, rounded up: a wake-up just short of the reset would only
        // sleep again.
        double sleep = std::ceil(std::min(left, kLongestSleep) * 1e9) / 1e9;
        m_sleep = m_scheduler.after(sleep, [this] {
            m_sleep.cancel();  // this sleep is over
            check();
        });
        return;
    }
    m_model.setDisplayTime(m_clock.now());
}

}  // namespace korvane
