/*
 * Picks a mode from the first argument and runs it to its end on the standard descriptors, 0 for
 * input and 1 for output.
 */
#include "cli/CommandLine.h"

#include <string_view>

#include "cli/CheckCommand.h"
#include "cli/HookCommand.h"
#include "cli/UsageCommands.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

int check() {
    JsonFileDefaults defaults(JsonFileDefaults::defaultPath());
    SystemClock clock;
    // Sources paused in the stored settings are passed on to both reads.
    runCheck(paths::homeDirectory(), defaults.stringSet("pausedSources"), clock, 1);
    return 0;
}

}  // namespace

std::optional<int> runCommandLine(const std::vector<std::string>& args) {
    // Both arms as views: `"" : args[0]` would make a temporary string the view outlives.
    std::string_view first = args.empty() ? std::string_view() : std::string_view(args[0]);
    const std::string& home = paths::homeDirectory();
    if (first == "statusline") return runStatusline(0, 1, home);
    // Without a second argument the source is empty: the input is still read, but nothing is
    // recorded.
    if (first == "usage") return runUsage(args.size() > 1 ? args[1] : "", 0, home);
    // Gets all of `args`, since `runHook` tells the two words apart itself.
    if (first == "hook" || first == "event") return runHook(args, 0, 1);
    if (first == "--check") return check();
    return std::nullopt;
}

}  // namespace korvane
