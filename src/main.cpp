// Process entry: the first argument chooses a command-line mode.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs(
        "usage: korvane --check | hook PROVIDER [--interactive] | event | statusline | "
        "usage SOURCE\n",
        stderr);
    return 2;
}
