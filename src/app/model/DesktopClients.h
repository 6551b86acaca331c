#pragma once
// Which agents' desktop applications run now, from the bundle table of the diagnostics and
// the workspace: each distinct bundle identifier is asked once, and every source of a
// running bundle counts (the Claude application serves both Claude sources). The shell's
// refresh and the agents tab, while it shows, use it. Main thread only, like the workspace.

#include <set>
#include <string>

#include "platform/Workspace.h"

namespace korvane {

class PanelModel;

std::set<std::string> runningClients(Workspace& workspace);
// Assigns the running sources to the model only when they differ, so an unchanged desktop
// notifies nobody.
void recheckRunningClients(PanelModel& model, Workspace& workspace);

}  // namespace korvane
