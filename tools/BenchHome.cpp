// korvane-bench-home DIR sessions N | long-lines N: writes a benchmark home into DIR (see
// tests/support/BenchHomes.h), for bench/check-figures.sh.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/BenchHomes.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvane-bench-home DIR sessions|long-lines N\n");
        return 2;
    }
    const std::string kind = argv[2];
    const int count = std::atoi(argv[3]);
    korvane::testing::FixtureHome home{std::string(argv[1])};
    if (kind == "sessions") {
        korvane::testing::writeSessionsHome(home, count);
    } else if (kind == "long-lines") {
        korvane::testing::writeLongLineHome(home, count, 480000);
    } else {
        std::fprintf(stderr, "unknown kind: %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
