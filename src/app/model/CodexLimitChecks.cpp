/*
 * Runs one Codex limit read at a time: check() decides whether to begin, m_read does the work, and
 * finished() stores the answer and tells the panel. A generation number ties each answer to the
 * read that asked for it, so stop() makes a late one void by raising the number.
 */
#include "app/model/CodexLimitChecks.h"

#include <algorithm>

namespace korvane {

CodexLimitChecks::Read CodexLimitChecks::appServer(Scheduler& scheduler, const Clock& clock) {
    return [&scheduler, &clock](CodexLimits::Completion done) -> Running {
        return std::make_shared<CodexLimits::Reading>(
            CodexLimits::read(scheduler, clock, std::move(done)));
    };
}

CodexLimitChecks::CodexLimitChecks(const Clock& clock, Read read, Context context)
    : m_clock(clock), m_read(std::move(read)), m_context(std::move(context)) {}

void CodexLimitChecks::check(Date now, Trigger trigger) {
    if (m_reading || (m_context.codexOff && m_context.codexOff())) return;
    const double steady = m_clock.steady();
    // After an attempt at steady time 1000, automatic checks return until 1300, even if that
    // attempt failed or was manual.
    if (trigger == Trigger::automatic && m_lastAttempt && steady - *m_lastAttempt < kInterval)
        return;
    if (!m_context.usageReports || !m_read) return;
    std::vector<UsageReport> reports = m_context.usageReports(now);
    auto codex = std::find_if(reports.begin(), reports.end(),
                              [](const UsageReport& r) { return r.id == sources::kCodex; });
    if (codex == reports.end()) return;
    if (trigger == Trigger::automatic && !codex->quota.empty() && !codex->stale) return;

    // The returns above leave m_lastAttempt alone, so a skipped check does not use up the
    // interval. All state is set before m_read runs, because its callback may answer inside that
    // call.
    m_lastAttempt = steady;
    m_reading = true;
    const uint64_t generation = ++m_generation;
    if (m_context.changed) m_context.changed();
    Running task =
        m_read([this, watch = m_lifeline.watch(), generation](std::optional<UsageSnapshot> result) {
            if (!watch.ended()) finished(generation, std::move(result));
        });
    // A read that answered at once is already over.
    if (m_reading && generation == m_generation) m_task = std::move(task);
}

void CodexLimitChecks::finished(uint64_t generation, std::optional<UsageSnapshot> result) {
    if (generation != m_generation || !m_reading) return;  // stopped meanwhile
    m_task.reset();
    m_reading = false;
    m_unavailable = !result;
    const bool read = result.has_value();
    if (read) m_limits = std::move(result);  // a failed read keeps the last good limits
    if (m_context.changed) m_context.changed();
    // Quotas are evaluated only on new limits, at the time the answer arrived, not the time
    // check() was given.
    if (read && m_context.evaluateQuotas) m_context.evaluateQuotas(m_clock.now());
}

void CodexLimitChecks::stop() {
    ++m_generation;
    m_task.reset();
    m_lastAttempt.reset();
    m_reading = false;
    m_unavailable = false;
    m_limits.reset();
    if (m_context.changed) m_context.changed();
}

}  // namespace korvane
