/*
 * Checks when the cached Claude Code usage is read again, kept or forgotten. Each test puts a
 * history file into its own fixture home, calls refresh() with the sources that changed and those
 * that are paused, then looks at the cached reading and the file stamp. The stamp carries over
 * between calls, so the order of writes and refreshes matters.
 */
#include "usage/ClaudeHistoryCache.h"

#include <gtest/gtest.h>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

constexpr double kNowUnix = 1750000000;
const Date kNow = dateFromUnix(kNowUnix);
const std::string kFile = ".config/Claude/plan-usage-history.json";

// The time is in milliseconds: 1749996400000 is 3600 s before kNow, recent enough to be accepted.
std::string history(double fh) {
    return R"({"version":2,"samples":[{"t":1749996400000,"org":"acme","u":{"fh":)" +
           std::to_string(fh) + "}}]}";
}

class ClaudeHistoryCacheTest : public ::testing::Test {
  protected:
    void refresh(const std::set<std::string>& changed = {"Claude Code"},
                 const std::set<std::string>& paused = {}) {
        cache.refresh(home.path(), changed, paused, kNow);
    }
    // value() and at() throw when there is no reading, so a test fails instead of reading
    // something undefined.
    double used() const { return cache.latest.value().periods.at(0).used; }

    FixtureHome home;
    ClaudeHistoryCache cache;
};

TEST_F(ClaudeHistoryCacheTest, ReadsTheFileWhenClaudeCodeUsageChanged) {
    home.write(kFile, history(42));
    refresh({"Codex"});
    EXPECT_FALSE(cache.latest);
    refresh();
    ASSERT_TRUE(cache.latest);
    EXPECT_EQ(used(), 42);
    EXPECT_EQ(cache.stamp, FileStamp::of(home.at(kFile)));
    EXPECT_EQ(cache.latest->date, kNow - 3600);
}

TEST_F(ClaudeHistoryCacheTest, UnchangedSourceOrStampLeavesTheReading) {
    home.write(kFile, history(42));
    refresh();
    home.write(kFile, history(7.5));
    refresh({"Codex"});
    EXPECT_EQ(used(), 42) << "not reported as changed";
    cache.latest->periods[0].used = 1;  // a re-read would restore 7.5
    // Makes the cache look as if it had already read the new file; the altered 1 survives only if
    // the refresh skips reading.
    cache.stamp = FileStamp::of(home.at(kFile));
    refresh();
    EXPECT_EQ(used(), 1) << "stamp unchanged";
    cache.stamp.reset();
    refresh();
    EXPECT_EQ(used(), 7.5);
}

TEST_F(ClaudeHistoryCacheTest, PausingClaudeCodeClearsOnEveryRefresh) {
    home.write(kFile, history(42));
    refresh();
    // Paused wins over changed when a source is in both sets.
    refresh({"Claude Code"}, {"Claude Code"});
    EXPECT_EQ(cache, ClaudeHistoryCache{});
    refresh({}, {"Claude Code"});
    EXPECT_EQ(cache, ClaudeHistoryCache{});
    // The file has not changed since it was first read, so getting 42 again shows that pausing
    // dropped the stamp as well as the reading.
    refresh();
    EXPECT_EQ(used(), 42);
}

TEST_F(ClaudeHistoryCacheTest, EveryProblemWithTheFileForgetsTheReading) {
    const char* problems[] = {
        "deleted", "too large", "unusable", "link to a file elsewhere", "folder behind a link",
        "folder"};
    for (const char* problem : problems) {
        home.remove(".config");
        home.write(kFile, history(42));
        refresh();
        // Without a good reading first, the final comparison would pass on a cache that was never
        // filled.
        ASSERT_TRUE(cache.latest) << problem;
        std::string p = problem;
        if (p == "deleted") home.remove(kFile);
        // The padding is blank, so the JSON stays valid and its size alone is the reason to refuse
        // it.
        if (p == "too large")
            home.write(kFile, history(42) + std::string(ClaudeHistory::kMaxFile, ' '));
        if (p == "unusable") home.write(kFile, R"({"version":3,"samples":[]})");
        // The target holds a valid history, so it is the link that is refused, not the content.
        if (p == "link to a file elsewhere") {
            home.write("elsewhere.json", history(42));
            home.remove(kFile);
            home.symlink(kFile, home.at("elsewhere.json"));
        }
        if (p == "folder behind a link") {
            home.write("real/Claude/plan-usage-history.json", history(42));
            home.remove(".config/Claude");
            home.symlink(".config/Claude", home.at("real/Claude"));
        }
        if (p == "folder") {
            home.remove(kFile);
            home.mkdir(kFile);
        }
        refresh();
        EXPECT_EQ(cache, ClaudeHistoryCache{}) << problem;
    }
}

// Links are refused below the home folder, but the path of the home itself may be one.
TEST_F(ClaudeHistoryCacheTest, AHomeReachedThroughALinkStillCounts) {
    home.write("real/" + kFile, history(42));
    home.symlink("linked", home.at("real"));
    cache.refresh(home.at("linked"), {"Claude Code"}, {}, kNow);
    ASSERT_TRUE(cache.latest);
    EXPECT_EQ(used(), 42);
}

}  // namespace
}  // namespace korvane
