#pragma once
// The low-quota warnings of the panel: `QuotaAlerts` decides which windows just crossed the
// threshold; the warnings wait here, oldest first, and are shown one at a time as a footer
// notice whenever the footer is free and no request is queued. A warning that is no longer
// true when its turn comes (window reset, report gone or stale, back above the line) is
// dropped without a notice.
//
// Owned by the panel model, which passes what the warnings need of it as a `Context`; the
// defaults store, when given, is borrowed and must outlive this. Main thread only.

#include <functional>
#include <vector>

#include "app/model/PanelNotice.h"
#include "core/Date.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "usage/QuotaAlerts.h"
#include "usage/UsageReport.h"

namespace korvane {

class QuotaWarnings {
  public:
    struct Context {
        std::function<std::vector<UsageReport>(Date now)> usageReports;
        std::function<int()> threshold;  // percent left; below 1 means off
        // A notice is shown or a request is queued: the warning waits.
        std::function<bool()> footerBusy;
        std::function<void(PanelNotice notice)> showNotice;
        std::function<void()> onQuotaWarning;  // a warning was just shown
    };

    QuotaWarnings(Defaults* defaults, const Clock& clock, Context context);
    QuotaWarnings(const QuotaWarnings&) = delete;
    QuotaWarnings& operator=(const QuotaWarnings&) = delete;

    // Queues the warnings that became due with the usage data as it is now, then presents.
    void evaluate(Date now);
    // Shows the oldest pending warning that still holds, when the footer is free.
    void present();
    // The threshold changed: no warning until a window is seen above the new line and then
    // crosses it. Drops the pending warnings, then evaluates.
    void thresholdChanged(Date now);

    const std::vector<QuotaAlert>& pending() const { return m_pending; }
    const QuotaAlerts& alerts() const { return m_alerts; }

  private:
    int threshold() const { return m_context.threshold ? m_context.threshold() : 0; }

    const Clock& m_clock;
    Context m_context;
    QuotaAlerts m_alerts;
    std::vector<QuotaAlert> m_pending;
};

}  // namespace korvane
