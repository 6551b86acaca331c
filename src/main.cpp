// Process entry: the first argument chooses a command-line mode. Every mode exits 0 (a hook
// or status-line command must never fail its agent). Anything else starts the tray app, which
// lives in a module beside the executable and is loaded only then, so the command-line modes
// never load Qt.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/AppEntry.h"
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

// The module's place is fixed by the running executable's own path: never the working
// folder, never an environment variable.
std::string appModulePath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string exe(buffer, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash + 1) + korvane::kAppModuleFile;
}

int runApp(int argc, char** argv) {
    const std::string path = appModulePath();
    void* module = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "korvane: the tray app cannot be loaded (%s)\n",
                     why ? why : "the executable's folder is unknown");
        return 1;
    }
    auto entry = reinterpret_cast<korvane::AppEntry>(::dlsym(module, korvane::kAppEntrySymbol));
    if (!entry) {
        std::fprintf(stderr, "korvane: %s has no entry point\n", path.c_str());
        return 1;
    }
    // The module stays loaded until the process ends: its threads may outlive the loop.
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    occupyStandardDescriptors();
    // A reader that went away (`korvane --check | true`) fails a write; it must not end
    // the process with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto status = korvane::runCommandLine(args)) return *status;
    return runApp(argc, argv);
}
