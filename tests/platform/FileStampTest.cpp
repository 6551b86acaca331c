/*
 * Checks which paths yield a FileStamp, and that stamps stay equal for an untouched file but
 * differ after a touch or a replacement by rename.
 */
#include "platform/FileStamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

TEST(FileStamp, OnlyRegularFilesHaveStamps) {
    FixtureHome home;
    home.write("empty", "");
    home.write("file", "abc");
    home.mkdir("folder");
    home.symlink("link", home.at("file"));
    home.fifo("fifo");
    auto empty = FileStamp::of(home.at("empty"));
    ASSERT_TRUE(empty);
    // An empty file still has a stamp, which keeps it distinct from a missing one.
    EXPECT_EQ(empty->size, 0u);
    EXPECT_TRUE(FileStamp::of(home.at("file")));
    // The link points at a regular file and still gets no stamp, so links are not followed.
    for (const char* name : {"missing", "folder", "link", "fifo"})
        EXPECT_FALSE(FileStamp::of(home.at(name))) << name;
}

TEST(FileStamp, TouchAndReplaceByRenameChangeTheStamp) {
    FixtureHome home;
    home.write("log", "abc");
    home.setModified("log", 1000);
    auto before = FileStamp::of(home.at("log"));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->date, 1000);
    EXPECT_EQ(FileStamp::of(home.at("log")), before);

    home.setModified("log", 1001);
    EXPECT_NE(FileStamp::of(home.at("log")), before);

    // Same size and times, new inode.
    home.write("other", "xyz");
    home.setModified("other", 1000);
    // Taken before the rename, since the old file can no longer be reached by this path
    // afterwards.
    auto current = FileStamp::of(home.at("log"));
    ASSERT_EQ(std::rename(home.at("other").c_str(), home.at("log").c_str()), 0);
    auto replaced = FileStamp::of(home.at("log"));
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->inode, current->inode);
    EXPECT_NE(replaced, current);
}

}  // namespace
}  // namespace korvane
