// Process entry: the first argument chooses a command-line mode. Every mode exits 0 (a hook
// or status-line command must never fail its agent); a start without a mode, while the app
// is not built in, prints a usage line and exits 2.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/HookCommand.h"
#include "integrations/CheckCommand.h"
#include "integrations/UsageCommands.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

namespace {

int check() {
    korvane::JsonFileDefaults defaults(korvane::JsonFileDefaults::defaultPath());
    korvane::SystemClock clock;
    korvane::runCheck(korvane::paths::homeDirectory(), defaults.stringSet("pausedSources"), clock,
                      1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Both arms as views: `"" : args[0]` would make a temporary string the view outlives.
    std::string_view first = args.empty() ? std::string_view() : std::string_view(args[0]);
    const std::string& home = korvane::paths::homeDirectory();
    if (first == "statusline") return korvane::runStatusline(0, 1, home);
    if (first == "usage") return korvane::runUsage(args.size() > 1 ? args[1] : "", 0, home);
    if (first == "hook" || first == "event") return korvane::runHook(args, 0, 1);
    if (first == "--check") return check();
    std::fputs(
        "usage: korvane --check | statusline | usage SOURCE | hook PROVIDER [--interactive] "
        "| event\n",
        stderr);
    return 2;
}
