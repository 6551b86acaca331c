/*
 * Turns the diagnostics' table of sources and desktop bundles into the set of sources whose
 * application runs, and hands it to the model when it differs.
 */
#include "app/model/DesktopClients.h"

#include <map>

#include "app/model/PanelModel.h"
#include "bridge/AgentDiagnostics.h"

namespace korvane {

std::set<std::string> runningClients(Workspace& workspace) {
    std::map<std::string, bool> bundles;
    std::set<std::string> running;
    for (const auto& [source, bundle] : AgentDiagnostics::desktopBundles()) {
        auto known = bundles.find(bundle);
        // A false answer is kept too, so a closed application is not asked about again.
        if (known == bundles.end())
            known = bundles.emplace(bundle, workspace.running(bundle)).first;
        if (known->second) running.insert(source);
    }
    return running;
}

void recheckRunningClients(PanelModel& model, Workspace& workspace) {
    std::set<std::string> running = runningClients(workspace);
    if (running != model.runningClients()) model.setRunningClients(std::move(running));
}

}  // namespace korvane
