/*
 * Queues quota alerts and releases them to the footer one at a time. `evaluate` appends what
 * `QuotaAlerts` reports and calls `present`, which checks each queued warning against fresh
 * reports before showing it. One call shows at most one notice, so the rest wait for a later
 * `present` or `evaluate`.
 */
#include "app/model/QuotaWarnings.h"

#include <algorithm>

namespace korvane {

QuotaWarnings::QuotaWarnings(Defaults* defaults, const Clock& clock, Context context)
    : m_clock(clock), m_context(std::move(context)), m_alerts(defaults) {}

void QuotaWarnings::evaluate(Date now) {
    const int line = threshold();
    if (line < 1 || !m_context.usageReports) return;
    std::vector<QuotaAlert> due = m_alerts.evaluate(m_context.usageReports(now), line, now);
    m_pending.insert(m_pending.end(), due.begin(), due.end());
    present();
}

void QuotaWarnings::present() {
    if (m_context.footerBusy && m_context.footerBusy()) return;
    while (!m_pending.empty()) {
        QuotaAlert warning = m_pending.front();
        // Removed before the checks, so each `continue` below drops the warning and the loop
        // always ends.
        m_pending.erase(m_pending.begin());
        if (!m_context.usageReports) continue;
        std::vector<UsageReport> reports = m_context.usageReports(m_clock.now());
        auto report = std::find_if(reports.begin(), reports.end(),
                                   [&](const UsageReport& r) { return r.id == warning.source; });
        if (report == reports.end() || report->stale) continue;
        // The threshold is percent left while `used` is percent consumed: a threshold of 20
        // matches windows with `used` of 80 or more.
        const double line = 100.0 - threshold();
        auto window =
            std::find_if(report->quota.begin(), report->quota.end(), [&](const WindowLimit& q) {
                return q.minutes == warning.window.minutes && q.reset == warning.window.reset &&
                       q.used >= line;
            });
        if (window == report->quota.end()) continue;
        // The reading as it is now, not as it was when the warning was queued.
        if (m_context.showNotice)
            m_context.showNotice(PanelNotice{PanelNotice::LowQuota{*window}, report->id, ""});
        if (m_context.onQuotaWarning) m_context.onQuotaWarning();
        return;
    }
}

void QuotaWarnings::thresholdChanged(Date now) {
    m_alerts.clearAbove();
    // Emptied before evaluating, since these warnings were queued under the old threshold.
    m_pending.clear();
    evaluate(now);
}

}  // namespace korvane
