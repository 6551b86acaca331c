#pragma once
// When the panel reads Codex rate limits from the Codex app server: automatically at most
// once per 300 s from the start of the previous read, and only while the "Codex" usage report
// has no windows or is stale; on demand at once; never while a read runs or while "Codex" is
// paused or hidden. The throttle runs on the steady clock, so a wall-clock jump neither stops
// nor doubles the checks.
//
// Owned by the panel model; main thread only. At most one read runs; its result is applied
// on the main thread only while the read is still the current one. Stopping, or destroying
// this object (quit), drops the running read, which cancels it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/Date.h"
#include "platform/Clock.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"
#include "usage/CodexLimits.h"
#include "usage/UsageReport.h"
#include "usage/UsageSnapshot.h"

namespace korvane {

class CodexLimitChecks {
  public:
    static constexpr double kInterval = 300;  // seconds between automatic reads

    // A running read: dropping it cancels the read. `done` runs on the main thread with the
    // snapshot, or nothing on any failure.
    using Running = std::shared_ptr<void>;
    using Read = std::function<Running(CodexLimits::Completion done)>;
    // The app-server exchange of CodexLimits::read.
    static Read appServer(Scheduler& scheduler, const Clock& clock);

    struct Context {
        std::function<bool()> codexOff;  // "Codex" is paused or hidden
        std::function<std::vector<UsageReport>(Date now)> usageReports;
        std::function<void(Date now)> evaluateQuotas;  // after a successful read
        std::function<void()> changed;
    };

    enum class Trigger { automatic, manual };

    CodexLimitChecks(const Clock& clock, Read read, Context context);
    CodexLimitChecks(const CodexLimitChecks&) = delete;
    CodexLimitChecks& operator=(const CodexLimitChecks&) = delete;

    // `now` is the wall time the reports are built for.
    void check(Date now, Trigger trigger);
    // "Codex" was paused or hidden: drops the read and the reading, opens the throttle.
    void stop();

    const std::optional<UsageSnapshot>& limits() const { return m_limits; }
    bool reading() const { return m_reading; }
    bool unavailable() const { return m_unavailable; }

  private:
    void finished(uint64_t generation, std::optional<UsageSnapshot> result);

    const Clock& m_clock;
    Read m_read;
    Context m_context;
    std::optional<UsageSnapshot> m_limits;
    bool m_reading = false;
    bool m_unavailable = false;
    std::optional<double> m_lastAttempt;  // steady start of the last read; none = never
    uint64_t m_generation = 0;            // of the current read; a stopped one is stale
    Running m_task;
    Lifeline m_lifeline;
};

}  // namespace korvane
