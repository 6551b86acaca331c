// Process entry: the first argument chooses a command-line mode. Every mode exits 0 (a hook
// or status-line command must never fail its agent); a start without a mode, while the app
// is not built in, prints a usage line and exits 2.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto status = korvane::runCommandLine(args)) return *status;
    std::fputs(
        "usage: korvane --check | statusline | usage SOURCE | hook PROVIDER [--interactive] "
        "| event\n",
        stderr);
    return 2;
}
