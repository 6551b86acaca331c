#pragma once
// The panel footer's transient notice: shown at once, replacing any other, and cleared 5 s
// after it was shown unless a newer one replaced it first. When the footer becomes free the
// owner is told, so a waiting quota warning can take it.
//
// Owned by the panel model; main thread only. The dismissal is a Scheduler handle kept here
// and holds the notices weakly.

#include <functional>
#include <optional>

#include "app/model/PanelNotice.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"

namespace korvane {

class Notices {
  public:
    static constexpr double kShownFor = 5;  // seconds

    struct Context {
        std::function<void()> cleared;  // the footer became free
        std::function<void()> changed;  // `notice` changed
    };

    Notices(Scheduler& scheduler, Context context);
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;

    // Shows `notice` for kShownFor seconds; none clears the footer now.
    void show(std::optional<PanelNotice> notice);
    const std::optional<PanelNotice>& notice() const { return m_notice; }

  private:
    Scheduler& m_scheduler;
    Context m_context;
    std::optional<PanelNotice> m_notice;
    Scheduler::Handle m_dismissal;
    Lifeline m_lifeline;
};

}  // namespace korvane
