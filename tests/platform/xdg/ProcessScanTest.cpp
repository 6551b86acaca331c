/*
 * Builds a fake proc folder with numbered process entries and checks the set of executable names
 * ProcessScan takes from it for one user, then repeats the scan on the real /proc.
 */
#include "platform/xdg/ProcessScan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

TEST(ProcessScan, NamesComeFromExeThenCmdlineThenComm) {
    FixtureHome proc;
    proc.symlink("100/exe", "/opt/Claude/claude-desktop");
    proc.write("100/comm", "ignored\n");
    // Linux adds this suffix once the running file is unlinked.
    proc.symlink("101/exe", "/tmp/.mount_x/Kimi (deleted)");
    // The explicit length keeps the embedded NULs: 22 bytes of path, a NUL, 15 of argument, a NUL
    // and the literal's own terminator make 40. Just the first argument names the process.
    proc.write("102/cmdline", std::string("/usr/lib/codex-desktop\0--type=renderer\0", 40));
    proc.write("102/comm", "ignored\n");
    proc.write("103/cmdline", "");
    proc.write("103/comm", "Codex\n");
    proc.write("104/comm", "");  // a kernel thread: nothing to name it by
    proc.symlink("self/exe", "/usr/bin/not-a-process");
    proc.write("105", "a file, not a process folder");

    ProcessScan scan{proc.path(), ::getuid()};
    EXPECT_EQ(scan.executables(),
              (std::set<std::string>{"Codex", "Kimi", "claude-desktop", "codex-desktop"}));
    // Other users' processes are not this user's running apps.
    EXPECT_TRUE((ProcessScan{proc.path(), ::getuid() + 1}.executables().empty()));
    EXPECT_TRUE((ProcessScan{proc.at("missing"), ::getuid()}.executables().empty()));
}

TEST(ProcessScan, FindsThisTestInTheRealProcFolder) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE((ProcessScan{"/proc", ::getuid()}.executables().contains(self)));
}

}  // namespace
}  // namespace korvane
