#pragma once
// Whether each agent is set up to reach this executable: its command-line tool, its hook
// handler (the Codex and Claude Code hook configuration, the OpenCode plugin file, the
// DeepSeek Harness patch file) and Claude Code's status-line command. It only looks: no file
// is ever written, and every problem just makes that one check come out as not found.
// `read` is a pure function of the file system and its arguments, run on the disk-reading
// worker; the constants and the status texts may be used from any thread.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct AgentDiagnostics {
    std::set<std::string> cli;       // agents whose command-line tool was found
    std::set<std::string> handlers;  // agents whose hook handler runs the executable's copy
    bool statusLine = false;         // Claude Code's status-line command runs the copy
    bool operator==(const AgentDiagnostics&) const = default;

    // Configuration files above this size count as absent.
    static constexpr size_t kConfigLimit = 2097152;

    // Never fails. Paused agents are not examined at all.
    static AgentDiagnostics read(const std::string& home, const std::set<std::string>& paused);
    // As above with the tool folders outside the home folder given, so tests can point them
    // away from the machine's own.
    static AgentDiagnostics read(const std::string& home, const std::set<std::string>& paused,
                                 const std::vector<std::string>& systemToolFolders);
    // The tool folders outside home, searched after those under home (from `Paths`).
    static const std::vector<std::string>& systemToolFolders();

    // Source name → bundle identifier of the agent's desktop app.
    static const std::map<std::string, std::string>& desktopBundles();
    // The sources whose requests can be answered in the panel.
    static const std::set<std::string>& approvalSources();
};

// The panel model's state behind the approval line of an agent's card.
struct ApprovalState {
    const std::set<std::string>& paused;
    const std::set<std::string>& disabled;
    bool acceptsRequests;
    bool relayAvailable;
    const std::set<std::string>& requestSources;  // the source of every pending request
    const std::map<std::string, bool>& deliveryChecks;
    const AgentDiagnostics& diagnostics;
};

// The two status lines of an agent's card in the agents tab.
std::string_view clientStatus(const std::string& source,
                              const std::set<std::string>& runningClients,
                              const std::set<std::string>& installedClients,
                              const AgentDiagnostics& diagnostics);
std::string_view approvalStatus(const std::string& source, const ApprovalState& state);

}  // namespace korvane
