#include "app/model/DiskPipeline.h"

#include <utility>

#include "app/model/PanelModel.h"
#include "core/AgentEvent.h"

namespace korvane {

DiskPipeline::DiskPipeline(Dependencies dependencies)
    : m_scheduler(dependencies.scheduler),
      m_clock(dependencies.clock),
      m_paused(std::move(dependencies.paused)),
      m_reader(std::move(dependencies.reader)),
      m_worker(std::move(dependencies.worker)) {}

DiskPipeline::~DiskPipeline() {
    // Results still on their way find the lifeline ended; the worker then finishes its job.
    m_lifeline.end();
    m_timer.cancel();
    m_batch.cancel();
    m_worker.reset();
}

void DiskPipeline::start(Watcher watcher) {
    m_watcher = watcher;
    m_timer = m_scheduler.every(
        kTick,
        [this, watch = m_lifeline.watch()] {
            if (!watch.ended()) tick();
        },
        kTickTolerance);
}

void DiskPipeline::schedule(SourceChanges changes, Immediate immediate) {
    if (m_stopped) return;
    m_pending.merge(changes);
    if (m_paused) m_pending.exclude(m_paused());
    if (immediate == Immediate::yes) {
        m_batch.cancel();
        m_forceRead = true;
        drain();
        return;
    }
    // A waiting batch takes the changes along: its window runs from its first change.
    if (m_batch.active() || m_pending.empty()) return;
    m_batch = m_scheduler.after(kBatch, [this, watch = m_lifeline.watch()] {
        if (watch.ended()) return;
        m_batch = {};
        drain();
    });
}

void DiskPipeline::refresh() {
    if (m_stopped) return;
    m_nextScan = m_clock.steady() + scanInterval();
    schedule(SourceChanges::all(), Immediate::yes);
}

void DiskPipeline::stop() {
    m_stopped = true;
    m_reading = false;  // the read in flight, if any, is no longer waited for
    m_lifeline.end();
    m_timer.cancel();
    m_batch.cancel();
}

void DiskPipeline::tick() {
    if (m_stopped) return;
    if (onTick) onTick();
    const double steady = m_clock.steady();
    if (steady >= m_nextScan) {
        m_nextScan = steady + scanInterval();
        schedule(SourceChanges::all(), Immediate::no);
        return;
    }
    if (m_reading) return;
    const Date now = m_clock.now();
    SourceChanges retries;
    for (const auto& [source, issue] : m_issues)
        if (issue.retryAt <= now) retries.sources.insert(source);
    if (!retries.sources.empty()) schedule(std::move(retries), Immediate::no);
}

void DiskPipeline::drain() {
    if (m_reading) return;  // the read in flight drains again when it ends
    if (!m_forceRead && m_pending.empty()) return;
    Read read{std::exchange(m_pending, {}), m_paused ? m_paused() : std::set<std::string>{},
              m_forceRead ? Force::yes : Force::no};
    m_forceRead = false;
    m_reading = true;

    // The job holds the reader itself, so it never reaches into the pipeline off the main
    // thread; only the posted result does, while the lifeline lasts.
    Lifeline::Watch watch = m_lifeline.watch();
    const bool posted =
        m_worker->post([this, reader = m_reader, read, watch, &scheduler = m_scheduler] {
            std::optional<DiskReading::Result> result;
            try {
                result = reader->snapshot(read.changes, read.paused, read.force);
            } catch (...) {
                // A reader that throws loses this read, not the pipeline: the result below ends it.
            }
            watch.post(scheduler, [this, result = std::move(result), read]() mutable {
                finish(std::move(result), std::move(read));
            });
        });
    if (!posted)
        watch.post(m_scheduler, [this, read]() mutable { finish(std::nullopt, std::move(read)); });
}

void DiskPipeline::finish(std::optional<DiskReading::Result> result, Read read) {
    m_reading = false;
    const bool pausedChanged = (m_paused ? m_paused() : std::set<std::string>{}) != read.paused;
    if (result && !pausedChanged) {
        m_issues = result->issues;
        if (onResult) onResult(std::move(*result), read);
    }
    // Changes or a force that came in during the read are read now, unless a batch waits.
    if (!m_batch.active()) drain();
}

double DiskPipeline::scanInterval() const {
    return m_watcher == Watcher::running ? kScanWatched : kScanUnwatched;
}

void applyDiskResult(PanelModel& model, DiskReading::Result result, const DiskPipeline::Read& read,
                     Date now) {
    const bool full = result.diagnostics.has_value();
    if (result.diagnostics && *result.diagnostics != model.diagnostics())
        model.setDiagnostics(std::move(*result.diagnostics));
    if (result.issues != model.sourceIssues()) model.setSourceIssues(std::move(result.issues));
    if (result.claudeDesktop != model.claudeDesktop())
        model.setClaudeDesktop(std::move(result.claudeDesktop));
    // Assigning the snapshots re-evaluates the quota warnings.
    if (result.usage != model.usageSnapshots()) model.setUsageSnapshots(std::move(result.usage));
    if (result.events) model.update(std::move(*result.events));
    if (full || (read.force == Force::yes && read.changes.sources.contains(sources::kCodex)))
        model.codexLimits().check(now, CodexLimitChecks::Trigger::automatic);
}

}  // namespace korvane
