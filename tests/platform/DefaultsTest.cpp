/*
 * Checks the typed reads of the in-memory and file-backed defaults stores, and what the
 * file-backed one does to its JSON file. The file tests write through one JsonFileDefaults and
 * read through a second one built on the same path, so the values must have gone through the disk.
 * A helper counts renames with inotify to tell a single write from several or none.
 */
#include "platform/Defaults.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

TEST(Defaults, TypedReadsTakeOnlyTheirOwnKind) {
    MemoryDefaults d;
    d.setValue("flag", true);
    d.setValue("count", 20);
    d.setValue("ratio", 0.5);
    d.setValue("name", "narrow");
    d.setValue("list", Json::array({"a", 1, "b"}));
    d.setValue("map", Json{{"Codex", 1.5}, {"Kimi", "x"}});
    EXPECT_EQ(d.boolValue("flag"), true);
    // A value of another kind reads as absent instead of being converted, so 20 is neither a bool
    // nor a string.
    EXPECT_FALSE(d.boolValue("count"));
    EXPECT_EQ(d.integer("count"), 20);
    EXPECT_FALSE(d.integer("flag"));
    EXPECT_EQ(d.number("ratio"), 0.5);
    EXPECT_EQ(d.string("name"), "narrow");
    EXPECT_FALSE(d.string("count"));
    // Elements of the wrong kind are dropped one by one: ["a", 1, "b"] still gives a and b.
    EXPECT_EQ(d.stringArray("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(d.numberMap("map"), (std::map<std::string, double>{{"Codex", 1.5}}));
    d.setStringSet("set", {"b", "a"});
    EXPECT_EQ(d.stringSet("set"), (std::set<std::string>{"a", "b"}));
    d.remove("flag");
    EXPECT_FALSE(d.value("flag"));
}

TEST(JsonFileDefaults, WritesAtOnceAtMode0600AndReadsBack) {
    FixtureHome home;
    std::string path = home.at("config/korvane/defaults.json");
    {
        JsonFileDefaults d(path);
        d.setValue("island", true);
        d.setValue("pausedSources", Json::array({"Kimi"}));
        // Asked while d is alive, so the answer covers the setValue calls, not work done on
        // destruction.
        EXPECT_TRUE(d.lastWriteSucceeded());
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    JsonFileDefaults again(path);
    EXPECT_EQ(again.boolValue("island"), true);
    EXPECT_EQ(again.stringSet("pausedSources"), std::set<std::string>{"Kimi"});
}

TEST(JsonFileDefaults, ACorruptFileReadsAsEmptyAndTheNextWriteReplacesIt) {
    FixtureHome home;
    // Broken syntax, valid JSON that is not an object, and an empty file must all read as holding
    // no values.
    for (const char* bytes : {"{not json", "[1,2,3]", "\"text\"", ""}) {
        std::string path = home.write("defaults.json", bytes);
        JsonFileDefaults d(path);
        EXPECT_FALSE(d.value("anything")) << bytes;
        d.setValue("k", 1);
        JsonFileDefaults again(path);
        EXPECT_EQ(again.integer("k"), 1) << bytes;
    }
}

// Counts the files renamed into `folder` (one per atomic write) while `work` runs.
template <class Work>
int renamesInto(const std::string& folder, Work work) {
    // Without IN_NONBLOCK the read loop below would wait forever once the queued events are used
    // up.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder must already exist, and the watch must be set before work() runs, because inotify
    // reports only later events.
    EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO), 0);
    work();
    int renames = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            ++renames;
            // A name of len bytes follows each header, so stepping by the header size alone would
            // land inside the name.
            p += sizeof(inotify_event) + event->len;
        }
    close(fd);
    return renames;
}

TEST(JsonFileDefaults, SetValuesWritesOnceAndOnlyWhenSomethingChanges) {
    FixtureHome home;
    // The batch must turn island from a string into a bool and leave keep alone.
    std::string path = home.write("config/defaults.json", R"({"island":"yes","keep":1})");
    JsonFileDefaults d(path);
    Json batch = {{"island", false}, {"alerts", true}, {"shortcut", "space"}};

    EXPECT_EQ(renamesInto(home.at("config"), [&] { d.setValues(batch); }), 1);
    JsonFileDefaults again(path);
    EXPECT_EQ(again.boolValue("island"), false);
    EXPECT_EQ(again.boolValue("alerts"), true);
    EXPECT_EQ(again.string("shortcut"), "space");
    EXPECT_EQ(again.integer("keep"), 1);

    // The same batch again changes nothing, so no file may be renamed into place.
    EXPECT_EQ(renamesInto(home.at("config"), [&] { d.setValues(batch); }), 0);

    MemoryDefaults memory;
    memory.setValues(batch);
    EXPECT_EQ(memory.boolValue("alerts"), true);
}

TEST(JsonFileDefaults, DefaultPathFollowsXdgConfigHome) {
    testing::ScopedEnv env("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(JsonFileDefaults::defaultPath(), "/somewhere/config/korvane/defaults.json");
}

}  // namespace
}  // namespace korvane
