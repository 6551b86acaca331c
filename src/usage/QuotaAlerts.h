#pragma once
// The low-quota warnings: which windows of the usage reports have just fallen to the
// threshold (percent left), so that each window period is announced at most once and never
// on first sight. An edge trigger over two consecutive evaluations; the announced periods
// survive restarts under "quotaWarningsSent" until their reset passes.
// A plain value owned by the panel model; the defaults store, when given, is borrowed and
// must outlive it. Main thread only.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/WindowLimit.h"
#include "platform/Defaults.h"
#include "usage/UsageReport.h"

namespace korvane {

struct QuotaAlert {
    std::string source;  // the report's id
    WindowLimit window;  // as it was in the report
    bool operator==(const QuotaAlert&) const = default;
};

class QuotaAlerts {
  public:
    static constexpr const char* kSentKey = "quotaWarningsSent";

    // Reads the announced windows from `defaults`; a stored value that is not an object of
    // numbers is ignored as a whole. Without a store nothing is read or written.
    explicit QuotaAlerts(Defaults* defaults);

    // The windows of `reports` (display order) that were above the line at the last
    // evaluation and are now at most `threshold` percent left, in report and window order.
    // Stale reports and reports with an issue count as not seen.
    std::vector<QuotaAlert> evaluate(const std::vector<UsageReport>& reports, int threshold,
                                     Date now);

    // Window keys seen above the line at the last evaluation. The owner clears them when the
    // threshold changes, so the first evaluation under a new threshold never alerts.
    const std::set<std::string>& above() const { return m_above; }
    void clearAbove() { m_above.clear(); }
    // Announced window keys → their reset in seconds since 1970.
    const std::map<std::string, double>& sent() const { return m_sent; }

    // Source, ":", minutes, ":", the reset in whole seconds since 1970 written as a double
    // ("Kimi:300:1700000000.0"). A new period of a window is a new key.
    static std::string key(const std::string& source, const WindowLimit& window);

  private:
    std::set<std::string> m_above;
    std::map<std::string, double> m_sent;
    Defaults* m_defaults = nullptr;
};

}  // namespace korvane
