#pragma once
// When the app reads the disk, and what: change sets from the watcher, the 2 s tick and
// explicit refreshes collect into one pending set, wait 0.17 s from the first change of a
// batch (later changes do not push it back), and go to the reader one read at a time. A
// forced refresh cancels the waiting batch and reads at once, or right after the read in
// flight, together with everything collected meanwhile. The tick starts a full scan every 45 s
// (every 5 s without a watcher) on the steady clock, and otherwise re-reads the sources whose
// back-off has run out while no read is in flight.
//
// Results come back to the main thread through the `Scheduler` and go to `onResult`, which
// the app points at `applyDiskResult`; a result read while the paused sources changed is
// dropped. A read that throws, or that the worker refused, still ends the read, so `reading`
// never sticks.
//
// Ownership: owns the reader and the worker; the reader is touched only by the worker's jobs.
// Destroying the pipeline drops every result on its way and lets the worker finish the read
// in flight. The scheduler and the clock are borrowed and must outlive the pipeline; the
// timer and the batch are handles kept here and hold the pipeline weakly.
// Thread: main thread only (the reads themselves run on the worker).

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/model/DiskReading.h"
#include "core/Date.h"
#include "core/MonitorFailure.h"
#include "platform/Clock.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"
#include "platform/SerialWorker.h"
#include "sessions/LocalMonitor.h"
#include "sessions/SourceChanges.h"

namespace korvane {

class PanelModel;

class DiskPipeline {
  public:
    static constexpr double kBatch = 0.17;
    static constexpr double kTick = 2.0;
    static constexpr double kTickTolerance = 0.3;
    static constexpr double kScanWatched = 45;
    static constexpr double kScanUnwatched = 5;

    enum class Immediate { no, yes };
    enum class Watcher { none, running };

    // What a read was started with: copies taken on the main thread.
    struct Read {
        SourceChanges changes;
        std::set<std::string> paused;
        Force force = Force::no;
    };

    struct Dependencies {
        Scheduler& scheduler;
        const Clock& clock;
        std::unique_ptr<SerialWorker> worker;
        std::unique_ptr<DiskReading> reader;
        // The sources paused now (the model's); none: nothing is paused.
        std::function<std::set<std::string>()> paused = {};
    };

    explicit DiskPipeline(Dependencies dependencies);
    ~DiskPipeline();
    DiskPipeline(const DiskPipeline&) = delete;
    DiskPipeline& operator=(const DiskPipeline&) = delete;

    // Every result that is not dropped, on the main thread, with what its read started with.
    std::function<void(DiskReading::Result result, const Read& read)> onResult;
    // Runs first on every tick: the controller's share of it (request expiry, display time).
    std::function<void()> onTick;

    // Starts the 2 s tick; `watcher` says whether a file watcher reports changes.
    void start(Watcher watcher);
    // Adds changes to the pending set (paused sources left out) and reads them after the
    // batch window, or at once as a forced read.
    void schedule(SourceChanges changes, Immediate immediate);
    // A forced read of everything; the next periodic scan counts from now.
    void refresh();
    // The 2 s timer's work; public for the controller's wake-up and for tests.
    void tick();
    // Quit: stops the timer and the batch and drops every result still on its way; nothing
    // is read afterwards. The read in flight, if any, is left to the worker.
    void stop();

    bool reading() const { return m_reading; }
    bool batchWaiting() const { return m_batch.active(); }

  private:
    void drain();
    void finish(std::optional<DiskReading::Result> result, Read read);
    double scanInterval() const;

    Scheduler& m_scheduler;
    const Clock& m_clock;
    std::function<std::set<std::string>()> m_paused;
    std::shared_ptr<DiskReading> m_reader;  // shared with the job in flight
    std::unique_ptr<SerialWorker> m_worker;

    Watcher m_watcher = Watcher::none;
    SourceChanges m_pending;
    bool m_forceRead = false;
    bool m_reading = false;
    bool m_stopped = false;
    double m_nextScan = -std::numeric_limits<double>::infinity();  // steady time
    std::map<std::string, SourceIssue> m_issues;                   // of the last result handed on

    Lifeline m_lifeline;
    Scheduler::Handle m_batch;
    Scheduler::Handle m_timer;
};

// Hands a result to the model: each part is assigned only when it differs from the model's
// (every assignment re-renders the views), sessions only when the read returned them, and the
// Codex limits are checked after every full read and every forced read of "Codex".
void applyDiskResult(PanelModel& model, DiskReading::Result result, const DiskPipeline::Read& read,
                     Date now);

}  // namespace korvane
