// The korvane executable's command word: a word that is no command starts the tray app, which
// without a display says so in one line and exits 0. Words as long as a command make the
// dispatch compare their bytes, which once read a temporary copy of the word after it was
// gone (a sanitizer build aborts on that).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane {
namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

Outcome runKorvane(const std::string& arguments) {
    const char* folder = std::getenv("KORVANE_BINARY_DIR");
    if (!folder) return {};
    // No display of any kind: the app must leave at once.
    std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
                          folder + "/korvane' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    Outcome run;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLine, WordsThatAreNoCommandStartTheAppWhichNeedsADisplay) {
    if (!std::getenv("KORVANE_BINARY_DIR")) GTEST_SKIP() << "KORVANE_BINARY_DIR is not set";
    // Same lengths as "usage", "event", "hook", "--check" and "statusline"; a word before
    // "--check"; then none at all.
    for (const char* words :
         {"usagx", "evenx", "hoo", "hooks", "--chekk", "statuslinx", "show --check", ""}) {
        Outcome run = runKorvane(words);
        EXPECT_EQ(run.status, 0) << words << "\n" << run.output;
        EXPECT_NE(run.output.find("korvane: no display"), std::string::npos) << words << "\n"
                                                                             << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
    }
}

}  // namespace
}  // namespace korvane
