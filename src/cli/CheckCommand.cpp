/*
 * Reads all sources twice through one monitor, times both reads and prints a text summary of the
 * first. `checkSummary` builds the text from plain values and the given time alone, while
 * `runCheck` does the reading, adds the timing line and writes everything in one call.
 */
#include "cli/CheckCommand.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>

#include "platform/Files.h"
#include "sessions/LocalMonitor.h"

namespace korvane {

std::string shortestDecimal(double value) {
    char buffer[64];
    // The shortest form of a double needs at most 24 characters, so 64 cannot run out. `to_chars`
    // writes no ending zero; the length comes from `result.ptr`.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string checkSummary(const std::map<std::string, SourceIssue>& issues,
                         const std::vector<AgentEvent>& sessions, Date now) {
    std::string out;
    for (const auto& [source, issue] : issues) {
        out += source;
        out += ' ';
        out += failureText(issue.reason);
        out += '\n';
    }

    struct Counts {
        size_t topLevel = 0;
        std::map<Phase, size_t> phases;
        size_t links = 0;
    };
    std::map<std::string, Counts> bySource;
    size_t children = 0;
    const AgentEvent* latestWithQuota = nullptr;
    for (const auto& event : sessions) {
        // Creates the entry before children are skipped, so a source with nothing but child
        // sessions still gets a line: "Codex 0 [:] links 0".
        Counts& counts = bySource[event.source];
        if (event.parent) {
            ++children;
            continue;
        }
        ++counts.topLevel;
        ++counts.phases[event.phase];
        if (event.destination) ++counts.links;
        // Only top-level sessions get this far. On equal dates the earlier one in the list stays,
        // and the pointer holds because `sessions` is not changed here.
        if (!event.quota.empty() && (!latestWithQuota || event.date > latestWithQuota->date))
            latestWithQuota = &event;
    }
    for (const auto& [source, counts] : bySource) {
        out += source + " " + std::to_string(counts.topLevel) + " [";
        if (counts.phases.empty()) out += ":";
        bool first = true;
        for (const auto& [phase, count] : counts.phases) {
            if (!first) out += ", ";
            first = false;
            out += "Korvane.Phase.";
            out += rawValue(phase);
            out += ": " + std::to_string(count);
        }
        out += "] links " + std::to_string(counts.links) + "\n";
    }
    out += "Child sessions " + std::to_string(children) + "\n";
    size_t active = 0;
    if (latestWithQuota)
        for (const auto& window : latestWithQuota->quota)
            if (window.reset > now) ++active;
    out += "Active quota windows " + std::to_string(active) + "\n";
    return out;
}

int runCheck(const std::string& home, const std::set<std::string>& paused, const Clock& clock,
             int out) {
    LocalMonitor monitor(home);
    double start = clock.steady();
    auto sessions = monitor.read(SourceChanges::all(), paused, clock.now(), Force::no);
    double first = clock.steady() - start;
    // Must come before the second read, so that the issues and the sessions describe the same
    // read.
    std::string text = checkSummary(monitor.issues(), sessions, clock.now());

    start = clock.steady();
    // The same monitor reads again and the result is dropped; only the time matters, printed as
    // "refresh".
    monitor.read(SourceChanges::all(), paused, clock.now(), Force::no);
    double second = clock.steady() - start;
    text += "Read seconds " + shortestDecimal(first) + " refresh " + shortestDecimal(second) + "\n";
    writeAll(out, text);
    return 0;
}

}  // namespace korvane
