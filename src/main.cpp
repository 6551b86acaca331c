// Process entry: the first argument chooses a command-line mode. Every mode exits 0 (a hook
// or status-line command must never fail its agent); a start without a mode, while the app
// is not built in, prints a usage line and exits 2.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace {

// A descriptor 0–2 the caller left closed would go to the next file or socket opened, and
// a reply meant for standard output would be written into it: /dev/null holds the place.
void occupyStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened;
        do {
            opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        } while (opened < 0 && errno == EINTR);
        // open returns the lowest free descriptor, which is this one.
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace

int main(int argc, char** argv) {
    occupyStandardDescriptors();
    // A reader that went away (`korvane --check | true`) fails a write; it must not end
    // the process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto status = korvane::runCommandLine(args)) return *status;
    std::fputs(
        "usage: korvane --check | statusline | usage SOURCE | hook PROVIDER [--interactive] "
        "| event\n",
        stderr);
    return 2;
}
