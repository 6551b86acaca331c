// The korvane executable's command word: a word that is no command gets the usage text.
// Words as long as a command make the dispatch compare their bytes, which once read a
// temporary copy of the word after it was gone (a sanitizer build aborts on that).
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
    std::string command = std::string("'") + folder + "/korvane' " + arguments + " 2>&1";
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

TEST(CommandLine, WordsThatAreNoCommandGetTheUsageText) {
    if (!std::getenv("KORVANE_BINARY_DIR")) GTEST_SKIP() << "KORVANE_BINARY_DIR is not set";
    // Same lengths as "usage", "event", "hook", "--check" and "statusline"; then none.
    for (const char* word : {"usagx", "evenx", "hoo", "hooks", "--chekk", "statuslinx", ""}) {
        Outcome run = runKorvane(std::string("'") + word + "'");
        EXPECT_EQ(run.status, 2) << word << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: korvane"), std::string::npos) << word;
    }
}

}  // namespace
}  // namespace korvane
