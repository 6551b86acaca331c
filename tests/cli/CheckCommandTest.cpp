/*
 * Checks the `--check` report at two levels: checkSummary and shortestDecimal are called directly
 * with made-up data, and the built korvane executable is run against a sample home. In the second
 * kind, runKorvane starts the program through the shell with a controlled environment and
 * withoutTimes cuts off the timing line, so the rest can be compared as exact text. The executable
 * must lie in the same folder as the test program. The cases of the last test share one home and
 * move its content step by step, so their order matters.
 */
#include "cli/CheckCommand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "support/FixtureHome.h"
#include "support/SampleHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// Sets just the three fields named here; tests fill in a link, date, quota or parent on the
// returned event when they need one.
AgentEvent session(const std::string& source, const std::string& id, Phase phase) {
    AgentEvent e;
    e.source = source;
    e.session = id;
    e.phase = phase;
    return e;
}

TEST(CheckSummary, WithNothingToReportPrintsOnlyTheTotals) {
    EXPECT_EQ(checkSummary({}, {}, 0), "Child sessions 0\nActive quota windows 0\n");
}

// The last argument of checkSummary, 100, plays the present time against which the quota windows
// are judged.
TEST(CheckSummary, CountsPhasesLinksChildrenAndTheNewestQuotaWindows) {
    std::vector<AgentEvent> sessions;
    sessions.push_back(session("Codex", "a", Phase::running));
    sessions.back().destination = "codex://threads/a";
    sessions.back().date = 10;
    // This session is older than the next one (date 10 against 20), so its windows must not be
    // added to the total.
    sessions.back().quota = {{300, 1, 50}, {10080, 1, 200}};
    sessions.push_back(session("Codex", "b", Phase::running));
    sessions.back().date = 20;
    // The third number of each window is compared with 100: 50 is past, 200 and 150 are still
    // ahead, which gives the two active windows in the report. Adding the older session's 200
    // would give three.
    sessions.back().quota = {{300, 1, 50}, {10080, 1, 200}, {60, 1, 150}};
    sessions.push_back(session("Codex", "c", Phase::done));
    sessions.push_back(session("Kimi", "k", Phase::idle));
    // A session with a parent is counted as a child and not under its source, which is why Kimi
    // shows 0 with an empty phase list while the child total is 1.
    sessions.back().parent = "x";
    // The map sorts by name, so MiniMax Code is printed before OpenCode although it is listed
    // second here.
    std::map<std::string, SourceIssue> issues{
        {"OpenCode", {MonitorFailure::busy, std::nullopt, 0, 2}},
        {"MiniMax Code", {MonitorFailure::unsupported, std::nullopt, 0, 2}}};
    // Issues come first, then one line for each source, then the totals. Codex has one link
    // because only session "a" was given a destination.
    EXPECT_EQ(checkSummary(issues, sessions, 100),
              "MiniMax Code Неизвестный формат\n"
              "OpenCode База занята\n"
              "Codex 3 [Korvane.Phase.running: 2, Korvane.Phase.done: 1] links 1\n"
              "Kimi 0 [:] links 0\n"
              "Child sessions 1\n"
              "Active quota windows 2\n");
}

TEST(CheckSummary, ElapsedTimesUseTheShortestRoundTripForm) {
    EXPECT_EQ(shortestDecimal(0.5), "0.5");
    // The sum is not the double nearest to 0.3, so it takes all 17 digits to tell the two apart.
    EXPECT_EQ(shortestDecimal(0.1 + 0.2), "0.30000000000000004");
    // Reading the text back must give exactly the same double, hence the plain equality.
    EXPECT_EQ(std::stod(shortestDecimal(1.0 / 3)), 1.0 / 3);
}

// `korvane --check` with HOME at the fixture and the XDG base variables given (the
// configuration one at the fixture's ".config" unless named).
std::string runKorvane(const FixtureHome& home, const std::string& xdg = "") {
    // The test executables lie beside korvane at the top of the build folder.
    std::string binary =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvane").string();
    // Text passed in `xdg` replaces both default assignments and reaches the shell as it is, so
    // callers must put their own quotes around paths.
    std::string variables =
        xdg.empty() ? "XDG_CONFIG_HOME='" + home.at(".config") + "' XDG_DATA_HOME=" : xdg;
    // Both variables are removed first, so the tester's own settings cannot leak in; the
    // assignments that follow may then set them again.
    std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME='" + home.path() + "' " +
                          variables + " '" + binary + "' --check";
    // Standard output alone is captured; error output stays with the test's own.
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    // The shell passes on the program's exit status, so 0 here also means that korvane itself
    // succeeded.
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

// Everything but the timing line, which differs on every run.
std::string withoutTimes(const std::string& out) {
    // Searching from the end finds the last occurrence. If there is none, the expectations fail
    // and the whole output is returned, since npos as a length means up to the end.
    auto last = out.rfind("Read seconds ");
    EXPECT_NE(last, std::string::npos) << out;
    EXPECT_NE(out.find(" refresh ", last), std::string::npos) << out;
    return out.substr(0, last);
}

TEST(CheckCommand, ReadsTheSampleHomeAndHonoursPausedSources) {
    FixtureHome home;
    // The sample is dated from the present, since the command line gives the child no time of its
    // own to work with.
    testing::writeSampleHome(home, dateFromUnix(static_cast<double>(std::time(nullptr))));
    // The expected report is kept in three pieces so that the second run can leave out the Codex
    // piece in the middle.
    const std::string others =
        "Claude Chat 3 [Korvane.Phase.running: 1, Korvane.Phase.done: 1, Korvane.Phase.idle: 1] "
        "links 3\n"
        "Claude Code 5 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 1, "
        "Korvane.Phase.done: 1, Korvane.Phase.failed: 1, Korvane.Phase.idle: 1] links 0\n";
    const std::string codex =
        "Codex 5 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 1, Korvane.Phase.done: 1, "
        "Korvane.Phase.failed: 1, Korvane.Phase.interrupted: 1] links 5\n";
    const std::string rest =
        "DeepSeek Harness 7 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 2, "
        "Korvane.Phase.done: 1, Korvane.Phase.failed: 1, Korvane.Phase.interrupted: 1, "
        "Korvane.Phase.idle: 1] links 7\n"
        "Kimi 6 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 1, Korvane.Phase.done: 1, "
        "Korvane.Phase.failed: 1, Korvane.Phase.interrupted: 1, Korvane.Phase.idle: 1] links 0\n"
        "MiniMax Code 7 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 2, "
        "Korvane.Phase.done: 1, Korvane.Phase.failed: 1, Korvane.Phase.interrupted: 1, "
        "Korvane.Phase.idle: 1] links 0\n"
        "OpenCode 5 [Korvane.Phase.running: 1, Korvane.Phase.done: 1, Korvane.Phase.failed: 1, "
        "Korvane.Phase.interrupted: 1, Korvane.Phase.idle: 1] links 0\n";
    EXPECT_EQ(withoutTimes(runKorvane(home)), others + codex + rest +
                                                  "Child sessions 4\n"
                                                  "Active quota windows 2\n");

    // Pausing Codex removes its line and also its share of the totals: children drop from 4 to 3
    // and active windows from 2 to 0.
    home.write(".config/korvane/defaults.json", R"({"pausedSources":["Codex"]})");
    EXPECT_EQ(withoutTimes(runKorvane(home)), others + rest +
                                                  "Child sessions 3\n"
                                                  "Active quota windows 0\n");
}

// The desktop apps' data is looked for under the XDG configuration home: its default, or the
// variable when it holds an absolute path; the macOS folders under "Library" are never read.
TEST(CheckCommand, FindsTheDesktopAppsUnderTheXdgConfigurationHome) {
    FixtureHome home;
    testing::writeSampleHome(home, dateFromUnix(static_cast<double>(std::time(nullptr))));
    // This line and the Kimi one depend on data in the configuration home, so they appear or
    // vanish together as it is moved.
    const std::string desktop =
        "Claude Chat 3 [Korvane.Phase.running: 1, Korvane.Phase.done: 1, Korvane.Phase.idle: 1] "
        "links 3\n";
    const std::string kimi =
        "Kimi 6 [Korvane.Phase.running: 1, Korvane.Phase.waiting: 1, Korvane.Phase.done: 1, "
        "Korvane.Phase.failed: 1, Korvane.Phase.interrupted: 1, Korvane.Phase.idle: 1] links 0\n";
    // The target's parent folders are created first, because rename does not create them.
    auto move = [&](const std::string& from, const std::string& to) {
        std::filesystem::create_directories(std::filesystem::path(home.at(to)).parent_path());
        std::filesystem::rename(home.at(from), home.at(to));
    };
    auto listed = [&](const std::string& out, const std::string& line) {
        return out.find(line) != std::string::npos;
    };

    struct Case {
        const char* name;
        std::string from, to;  // where the configuration home's content goes first
        std::string variables;
        bool found;
    };
    // Each case starts from where the one before left the data: ".config", then
    // "elsewhere/config", then "cfg", then the Library folder. By the last case the default
    // ".config" has been moved away, so falling back to it finds nothing.
    const Case cases[] = {
        {"default, variable unset", "", "", "XDG_DATA_HOME=", true},
        {"default, variable empty", "", "", "XDG_CONFIG_HOME= XDG_DATA_HOME=", true},
        {"absolute variable", ".config", "elsewhere/config",
         "XDG_CONFIG_HOME='" + home.at("elsewhere/config") + "'", true},
        {"relative variable", "elsewhere/config", "cfg", "XDG_CONFIG_HOME=cfg", false},
        {"the macOS folders", "cfg", "Library/Application Support", "XDG_DATA_HOME=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases name no source folder and run with the data in its default place.
        if (!c.from.empty()) move(c.from, c.to);
        std::string out = withoutTimes(runKorvane(home, c.variables));
        EXPECT_EQ(listed(out, desktop), c.found) << out;
        EXPECT_EQ(listed(out, kimi), c.found) << out;
        // The agents' own folders stay where they are.
        EXPECT_TRUE(listed(out, "Codex 5 ")) << out;
        EXPECT_TRUE(listed(out, "OpenCode 5 ")) << out;
        // Missing desktop folders must simply yield no line, without the "source unavailable"
        // message.
        EXPECT_EQ(out.find("Источник недоступен"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace korvane
