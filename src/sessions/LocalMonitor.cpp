/*
 * Keeps the last session list of each source and refreshes only the sources a change set names. A
 * pass drops paused sources, patches a list from its changed files or reads the source in full,
 * records success or failure, then joins the stored lists in a fixed order. A failing source keeps
 * the list it had and is held back for a growing delay, which a success clears. Missing data is
 * the exception, as it can empty the list.
 */
#include "sessions/LocalMonitor.h"

#include <algorithm>

#include "sessions/claude_chat/ClaudeChats.h"
#include "sessions/readers/ClaudeCodeSessions.h"
#include "sessions/readers/CodexSessions.h"
#include "sessions/readers/DesktopSessions.h"
#include "sessions/readers/HarnessSessions.h"
#include "sessions/readers/KimiCache.h"
#include "sessions/readers/OpenCode.h"

namespace korvane {
namespace {

constexpr double kIdleAfter = 3600;
constexpr double kFirstDelay = 2;
constexpr double kLongestDelay = 30;

}  // namespace

LocalMonitor::Readers LocalMonitor::builtInReaders() {
    Readers readers;
    readers[sources::kCodex] = std::make_unique<CodexSessions>();
    readers[sources::kClaudeCode] = std::make_unique<ClaudeCodeSessions>();
    readers[sources::kClaudeChat] = std::make_unique<ClaudeChats>();
    readers[sources::kOpenCode] = std::make_unique<OpenCode>();
    readers[sources::kHarness] = std::make_unique<HarnessSessions>();
    readers[sources::kMiniMax] = std::make_unique<DesktopSessions::MiniMaxReader>();
    readers[sources::kKimi] = std::make_unique<DesktopSessions::KimiCache>();
    return readers;
}

LocalMonitor::LocalMonitor(std::string home, ReadThreads threads)
    : LocalMonitor(std::move(home), builtInReaders(), threads) {}

LocalMonitor::LocalMonitor(std::string home, Readers readers, ReadThreads threads)
    : m_home(std::move(home)), m_workers(threads.count), m_readers(std::move(readers)) {
    // The readers are given the pool's address, so m_workers is declared ahead of m_readers and is
    // destroyed after them.
    for (auto& [source, reader] : m_readers)
        if (reader) reader->useWorkers(&m_workers);
}

SourceReader* LocalMonitor::reader(const std::string& source) {
    auto it = m_readers.find(source);
    return it == m_readers.end() ? nullptr : it->second.get();
}

LocalMonitor::Result LocalMonitor::scan(const std::string& source) {
    if (SourceReader* found = reader(source)) return found->read(m_home);
    // A built-in source whose reader is not installed reads as absent data.
    if (AgentEvent::isBuiltIn(source)) return fail(MonitorFailure::missing);
    // A source that is neither built in nor has a reader succeeds with an empty list, so it never
    // gathers an issue.
    return Sessions{};
}

Expected<std::optional<LocalMonitor::Sessions>, MonitorFailure> LocalMonitor::incremental(
    const std::set<std::string>& changed, const std::string& source) {
    auto snapshot = m_snapshots.find(source);
    SourceReader* found = reader(source);
    // Without an earlier list, changed files or a reader there is nothing to patch. The empty
    // optional is no failure: it tells `read` to scan in full.
    if (snapshot == m_snapshots.end() || changed.empty() || !found)
        return std::optional<Sessions>();
    return found->update(m_home, changed, snapshot->second);
}

// The back-off goes along with the list, so a source resumed later is not held back, and having no
// snapshot it is read in full at its next change.
void LocalMonitor::forget(const std::string& source) {
    m_snapshots.erase(source);
    m_issues.erase(source);
    m_lastSuccess.erase(source);
    if (SourceReader* found = reader(source)) found->reset();
}

void LocalMonitor::recordFailure(const std::string& source, MonitorFailure reason, Date now) {
    auto current = m_issues.find(source);
    // Successive failures wait 2, 4, 8, 16 and then 30 seconds, as 32 is cut to the limit.
    double delay = current == m_issues.end() ? kFirstDelay
                                             : std::min(current->second.delay * 2, kLongestDelay);
    std::optional<Date> lastSuccess;
    if (auto it = m_lastSuccess.find(source); it != m_lastSuccess.end()) lastSuccess = it->second;
    m_issues[source] = SourceIssue{reason, lastSuccess, now + delay, delay};
}

LocalMonitor::Sessions LocalMonitor::read(const SourceChanges& changes,
                                          const std::set<std::string>& paused, Date now,
                                          Force force) {
    // Only a paused source with something stored is forgotten, so its reader is not reset again on
    // each pass while the pause lasts.
    for (const auto& name : paused)
        if (m_snapshots.count(name) || m_issues.count(name)) forget(name);

    std::set<std::string> toRead = changes.sources;
    for (const auto& [source, files] : changes.files)
        toRead.insert(source);
    for (const auto& name : paused)
        toRead.erase(name);

    for (const auto& source : toRead) {
        auto issue = m_issues.find(source);
        // A source skipped here still shows its old list below. Nothing in this class starts the
        // retry: a pass after retryAt has to name the source again.
        if (force == Force::no && issue != m_issues.end() && issue->second.retryAt > now) continue;

        std::optional<MonitorFailure> failure;
        // File changes named during back-off were skipped, so a patch could miss them; a source
        // with an open issue is therefore read in full.
        bool full = changes.sources.count(source) || issue != m_issues.end();
        if (!full) {
            auto files = changes.files.find(source);
            auto patch = files == changes.files.end()
                             ? Expected<std::optional<Sessions>, MonitorFailure>(std::nullopt)
                             : incremental(files->second, source);
            // A failed patch is recorded without trying a scan in the same pass; only an empty
            // answer leads on to one.
            if (!patch)
                failure = patch.error();
            else if (*patch)
                m_snapshots[source] = std::move(**patch);
            else
                full = true;
        }
        if (full) {
            auto sessions = scan(source);
            if (sessions) {
                m_snapshots[source] = std::move(*sessions);
            } else {
                failure = sessions.error();
            }
        }

        if (!failure) {
            m_issues.erase(source);
            m_lastSuccess[source] = now;
            continue;
        }
        if (*failure == MonitorFailure::missing) {
            auto snapshot = m_snapshots.find(source);
            auto current = m_issues.find(source);
            // With sessions listed, a first missing result is recorded as a failure and the list
            // stays; a second one in a row empties it. With nothing listed, missing data clears
            // the source at once and leaves no issue.
            bool keepListed =
                snapshot != m_snapshots.end() && !snapshot->second.empty() &&
                (current == m_issues.end() || current->second.reason != MonitorFailure::missing);
            if (!keepListed) {
                m_snapshots[source] = {};
                if (SourceReader* found = reader(source)) found->forgetLogs();
                m_issues.erase(source);
                m_lastSuccess.erase(source);
                continue;
            }
        }
        recordFailure(source, *failure, now);
    }

    Sessions out;
    for (const char* source : sources::kSessionOrder) {
        auto it = m_snapshots.find(source);
        if (it == m_snapshots.end()) continue;
        // Each event is copied, so idling changes only the output. The snapshot keeps the phase
        // its reader gave, and the next pass judges it anew against its own time.
        for (AgentEvent event : it->second) {
            if ((event.phase == Phase::running || event.phase == Phase::waiting) &&
                now - event.date > kIdleAfter) {
                event.phase = Phase::idle;
                event.detail.clear();
            }
            out.push_back(std::move(event));
        }
    }
    return out;
}

}  // namespace korvane
