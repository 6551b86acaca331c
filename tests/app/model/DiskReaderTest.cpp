/*
 * Runs one reader through repeated snapshots of a fixture home on a fake clock and checks which
 * parts of each result are set. A snapshot may leave its sessions or diagnostics unset, so the
 * tests look at presence before content. The first test depends on call order, because its later
 * reads are judged against what the same reader has already seen.
 */
#include "app/model/DiskReader.h"

#include <gtest/gtest.h>

#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FixtureHome;
namespace claude = testing::claude;

TEST(DiskReader, PartialReadsHandOnSessionsOnlyWhenTheyChanged) {
    FixtureHome home;
    FakeClock clock(dateFromUnix(1.75e9));
    std::string log = home.write(".claude/projects/p/s1.jsonl", claude::user("hello"));
    home.setModified(".claude/projects/p/s1.jsonl", clock.now() - 10);
    DiskReader reader(home.path(), clock);

    auto first = reader.snapshot(SourceChanges::all(), {}, Force::no);
    ASSERT_TRUE(first.events);
    EXPECT_EQ(first.events->size(), 1u);
    EXPECT_TRUE(first.diagnostics);

    SourceChanges changed;
    changed.files["Claude Code"] = {log};
    // The log is listed as changed but its content is the same, so the sessions stay unset.
    auto same = reader.snapshot(changed, {}, Force::no);
    EXPECT_FALSE(same.events);
    EXPECT_FALSE(same.diagnostics);

    home.append(".claude/projects/p/s1.jsonl", claude::assistantText("done", "end_turn"));
    auto grown = reader.snapshot(changed, {}, Force::no);
    ASSERT_TRUE(grown.events);
    EXPECT_EQ(grown.events->at(0).phase, Phase::done);
}

TEST(DiskReader, AReadOfEveryShownSourceCountsAsFull) {
    FixtureHome home;
    FakeClock clock;
    DiskReader reader(home.path(), clock);
    SourceChanges allButKimi = SourceChanges::all();
    allButKimi.exclude({"Kimi"});
    auto result = reader.snapshot(allButKimi, {"Kimi"}, Force::no);
    EXPECT_TRUE(result.events);
    EXPECT_TRUE(result.diagnostics);
    // With Kimi no longer passed as left out, the same read is only partial.
    EXPECT_FALSE(reader.snapshot(allButKimi, {}, Force::no).diagnostics);
    EXPECT_TRUE(reader.snapshot(SourceChanges{}, {}, Force::yes).diagnostics);
}

}  // namespace
}  // namespace korvane
