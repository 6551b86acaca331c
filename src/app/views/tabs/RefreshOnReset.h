#pragma once
// Wakes the panel when the earliest quota reset among the shown reports has passed: it sets
// `PanelModel::displayTime` to the current time once, so the tab redraws, its reports lose
// the passed window and the next reset is tracked. A tab that shows reports owns one and
// feeds it the reports of every redraw while it is shown; the wait is a `Scheduler` handle
// held here, so it dies with the tab.
//
// Long waits are cut into sleeps of at most a day, checked against the clock after each,
// so a clock that jumped is noticed within a day.
// Ownership: the model, scheduler and clock are borrowed and outlive the task.
// Thread: main thread only.

#include <optional>
#include <vector>

#include "core/Date.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "usage/UsageReport.h"

namespace korvane {

class PanelModel;

class RefreshOnReset {
  public:
    // The longest single sleep, in seconds.
    static constexpr double kLongestSleep = 86400;

    RefreshOnReset(PanelModel& model, Scheduler& scheduler, const Clock& clock);
    RefreshOnReset(const RefreshOnReset&) = delete;
    RefreshOnReset& operator=(const RefreshOnReset&) = delete;

    // The earliest reset of any quota window of the reports; none without windows.
    static std::optional<Date> earliestReset(const std::vector<UsageReport>& reports);

    // The tab was drawn, while shown, with these reports. The running task stays when the
    // earliest reset is the one it tracks (also after it finished); otherwise it is replaced
    // by a task for the new one, which assigns at once when that reset has already passed.
    void update(const std::vector<UsageReport>& reports);
    // The tab was hidden or removed: the task ends without assigning, and the next
    // `update` starts afresh.
    void stop();

    // Whether a sleep is pending.
    bool sleeping() const { return m_sleep.active(); }

  private:
    void check();

    PanelModel& m_model;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    // The tracked reset; the outer optional is empty while no task was started.
    std::optional<std::optional<Date>> m_identity;
    Scheduler::Handle m_sleep;
};

}  // namespace korvane
