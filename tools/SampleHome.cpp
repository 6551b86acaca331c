// korvane-sample-home DIR: writes a realistic home folder with sessions of every source the
// monitor reads, in every phase, for `korvane --check` demonstrations and benchmarks.

#include <cstdio>
#include <ctime>
#include <string>

#include "support/SampleHome.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: korvane-sample-home DIR\n", stderr);
        return 2;
    }
    korvane::testing::FixtureHome home{std::string(argv[1])};
    korvane::testing::writeSampleHome(
        home, korvane::dateFromUnix(static_cast<double>(std::time(nullptr))));
    return 0;
}
