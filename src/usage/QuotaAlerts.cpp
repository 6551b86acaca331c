/*
 * Decides which quota windows deserve a warning by comparing each evaluation with the one before.
 * `evaluate` first drops announced periods that have ended, then walks the reports, using
 * `m_above` as the previous state and `m_sent` as the memory of what was announced. It replaces
 * `m_above` at the end and writes `m_sent` to the store only if it changed.
 */
#include "usage/QuotaAlerts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

namespace korvane {

namespace {

// Below this every whole double is exact and fits an int64.
constexpr double kExactWhole = 9007199254740992.0;

// The shortest round-trip decimal form of a double, whole numbers with ".0".
std::string doubleText(double value) {
    // The range check comes first because casting a double beyond int64 is undefined. 1700000000
    // becomes "1700000000.0"; larger or fractional values go through `to_chars`.
    if (std::fabs(value) < kExactWhole) {
        double whole = std::trunc(value);
        if (whole == value) return std::to_string(static_cast<int64_t>(whole)) + ".0";
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return "0.0";
    return std::string(buffer, result.ptr);
}

}  // namespace

QuotaAlerts::QuotaAlerts(Defaults* defaults) : m_defaults(defaults) {
    if (!m_defaults) return;
    std::optional<Json> stored = m_defaults->value(kSentKey);
    if (!stored || !stored->is_object()) return;
    // Entries are gathered aside and moved into `m_sent` only after the loop, so an early return
    // leaves it empty, not half filled.
    std::map<std::string, double> sent;
    for (auto entry = stored->begin(); entry != stored->end(); ++entry) {
        // One entry of another kind makes the whole value unusable.
        if (!entry.value().is_number()) return;
        sent[entry.key()] = entry.value().get<double>();
    }
    m_sent = std::move(sent);
}

std::string QuotaAlerts::key(const std::string& source, const WindowLimit& window) {
    return source + ":" + std::to_string(window.minutes) + ":" +
           doubleText(std::round(unixFromDate(window.reset)));
}

std::vector<QuotaAlert> QuotaAlerts::evaluate(const std::vector<UsageReport>& reports,
                                              int threshold, Date now) {
    const std::map<std::string, double> before = m_sent;
    const double nowUnix = unixFromDate(now);
    for (auto entry = m_sent.begin(); entry != m_sent.end();) {
        if (nowUnix >= entry->second)
            entry = m_sent.erase(entry);
        else
            ++entry;
    }

    std::set<std::string> above;
    std::vector<QuotaAlert> alerts;
    for (const UsageReport& report : reports) {
        if (report.stale || report.issue) continue;
        for (const WindowLimit& window : report.quota) {
            // An ended window is skipped, so a period just pruned from `m_sent` cannot be
            // announced again.
            if (!(window.reset > now)) continue;
            std::string windowKey = key(report.id, window);
            // With a threshold of 20, 80 used is already low and 79 is still above the line.
            if (window.used >= 100 - threshold) {
                // A window swinging 79, 81, 79, 81 within one period alerts once, because its key
                // stays in `m_sent`.
                if (m_above.count(windowKey) > 0 && m_sent.count(windowKey) == 0) {
                    m_sent[windowKey] = unixFromDate(window.reset);
                    alerts.push_back({report.id, window});
                }
            } else {
                above.insert(std::move(windowKey));
            }
        }
    }
    // Replacing the whole set means a window skipped this time must be seen above the line again
    // before it can alert.
    m_above = std::move(above);

    if (m_sent != before && m_defaults) {
        Json stored = Json::object();
        for (const auto& [windowKey, reset] : m_sent)
            stored[windowKey] = reset;
        m_defaults->setValue(kSentKey, std::move(stored));
    }
    return alerts;
}

}  // namespace korvane
