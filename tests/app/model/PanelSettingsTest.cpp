/*
 * Loading panel settings replaces unusable stored values with defaults and writes the result
 * straight back, and the setters apply the same kind of clean-up before they store. The table test
 * puts raw text in a file, loads it through JsonFileDefaults, then rereads the file independently,
 * so memory and disk are checked against one expected object. The setter test uses an in-memory
 * store and looks at the written key after a call. The last test passes a null store, where
 * settings still start from defaults and can be changed in memory.
 */
#include "app/model/PanelSettings.h"

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// What a start-up with no stored settings writes.
Json defaultsWritten() {
    // pausedSources is deliberately absent: a start-up without that key does not add it, unlike
    // the keys listed here, which are written even when the file lacked them.
    return Json::parse(R"({
        "disabled": [], "unread": [], "archive": {}, "alerts": true, "acceptsRequests": true,
        "requestPopups": true, "island": false, "islandStyle": "standard",
        "usePointerScreen": false, "shortcut": "space", "presentationMode": false,
        "pinnedSubscriptions": [], "quotaThreshold": 0})");
}

Json readBack(const std::string& path) {
    // Goes around JsonFileDefaults so the test sees what is on disk. A failed read or parse gives
    // an empty Json value, which cannot equal the expected object, so the failure surfaces as a
    // mismatch.
    auto bytes = readRegularFile(path, 1 << 20);
    auto json = bytes ? parseJson(*bytes) : std::nullopt;
    return json ? *json : Json();
}

TEST(PanelSettings, StartUpNormalisesEveryKeyAndWritesItBack) {
    struct Row {
        const char* name;
        const char* file;
        const char* changes;  // merged over the defaults to give the written file
        // Expected result of paused(), kept apart from changes because the stored array may hold
        // names that paused() leaves out.
        std::set<std::string> paused;
    };
    // Bad scalars fall back to the default, while collections differ: one non-number discards the
    // whole archive, but string sets are filtered element by element. Thus ["Kimi", 3, "Codex",
    // "Kimi"] loses the 3 and the duplicate and is written as ["Codex", "Kimi"], while a bare
    // string for pinnedSubscriptions becomes []. A missing acceptsRequests takes the value of
    // alerts, so a file with just alerts false yields false for both.
    const Row rows[] = {
        {"no file content", "", "{}", {}},
        {"not JSON", "{\"alerts\": fal", "{}", {}},
        {"not an object", "[true]", "{}", {}},
        {"threshold 15 is off", R"({"quotaThreshold": 15})", "{}", {}},
        {"threshold 30 is kept", R"({"quotaThreshold": 30})", R"({"quotaThreshold": 30})", {}},
        {"whole-valued double threshold",
         R"({"quotaThreshold": 50.0})",
         R"({"quotaThreshold": 50})",
         {}},
        {"threshold of the wrong kind", R"({"quotaThreshold": "20"})", "{}", {}},
        {"shortcut differing in case", R"({"shortcut": "P"})", "{}", {}},
        {"shortcut p", R"({"shortcut": "p"})", R"({"shortcut": "p"})", {}},
        {"unknown island style", R"({"islandStyle": "below"})", "{}", {}},
        {"island style narrow",
         R"({"islandStyle": "narrow", "island": true})",
         R"({"islandStyle": "narrow", "island": true})",
         {}},
        {"alerts not a Boolean", R"({"alerts": "no"})", "{}", {}},
        {"alerts 0 is not a Boolean", R"({"alerts": 0})", "{}", {}},
        {"requests follow alerts when absent",
         R"({"alerts": false})",
         R"({"alerts": false, "acceptsRequests": false})",
         {}},
        {"requests kept apart from alerts",
         R"({"alerts": false, "acceptsRequests": true})",
         R"({"alerts": false})",
         {}},
        {"paused: unknown names dropped, array left as stored",
         R"({"pausedSources": ["Codex", "Nope"]})",
         R"({"pausedSources": ["Codex", "Nope"]})",
         {"Codex"}},
        {"paused not an array",
         R"({"pausedSources": "Codex"})",
         R"({"pausedSources": "Codex"})",
         {}},
        {"archive with one non-number",
         R"({"archive": {"Codex:a": 1700000000, "Codex:b": "x"}})",
         "{}",
         {}},
        {"archive of numbers",
         R"({"archive": {"Codex:a": 1700000000.5}})",
         R"({"archive": {"Codex:a": 1700000000.5}})",
         {}},
        {"string sets skip other elements and sort",
         R"({"disabled": ["Kimi", 3, "Codex", "Kimi"], "pinnedSubscriptions": "Kimi",
             "unread": ["Codex:1"]})",
         R"({"disabled": ["Codex", "Kimi"], "unread": ["Codex:1"]})",
         {}},
        {"other keys stay",
         R"({"savedPlans": ["Kimi"], "presentationMode": true})",
         R"({"savedPlans": ["Kimi"], "presentationMode": true})",
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new home for each row keeps one row's written file from becoming the next row's input.
        FixtureHome home;
        std::string path = home.write("defaults.json", row.file);
        JsonFileDefaults defaults(path);
        PanelSettings settings = PanelSettings::load(&defaults);

        Json expected = defaultsWritten();
        // The merge replaces whole top-level values, so a row's archive or disabled entry stands
        // in for the default rather than being combined with it.
        expected.update(Json::parse(row.changes));
        // No setter has run, so a match proves that load itself wrote the file.
        EXPECT_EQ(readBack(path), expected);
        EXPECT_EQ(settings.paused(), row.paused);
        // The fields are what was written.
        EXPECT_EQ(settings.stored(), [&] {
            // stored() leaves out these two keys although they stay in the file. Erasing a key
            // that a row never had changes nothing.
            Json fields = expected;
            fields.erase("pausedSources");
            fields.erase("savedPlans");
            return fields;
        }());
    }
}

TEST(PanelSettings, AssignmentsNormaliseAndWriteTheirKey) {
    MemoryDefaults defaults;
    PanelSettings settings = PanelSettings::load(&defaults);
    // 15 is turned into 0, meaning off, and not rounded up to 20; the getter and the store must
    // agree on that.
    settings.setQuotaThreshold(15);
    EXPECT_EQ(settings.quotaThreshold(), 0);
    EXPECT_EQ(defaults.integer("quotaThreshold"), 0);
    settings.setQuotaThreshold(20);
    EXPECT_EQ(defaults.integer("quotaThreshold"), 20);
    // The setter filters unknown names before storing, whereas load leaves an existing array in
    // the file as it was.
    settings.setPaused({"Kimi", "Someone"});
    EXPECT_EQ(settings.paused(), std::set<std::string>{"Kimi"});
    EXPECT_EQ(defaults.value("pausedSources"), Json::array({"Kimi"}));
    settings.setShortcut(PanelShortcut::shiftSpace);
    EXPECT_EQ(defaults.string("shortcut"), "shiftSpace");
    settings.setArchiveDates({{"Codex:1", 1.5}});
    EXPECT_EQ(defaults.value("archive"), (Json{{"Codex:1", 1.5}}));
}

TEST(PanelSettings, WithoutAStoreNothingIsReadOrWritten) {
    PanelSettings settings = PanelSettings::load(nullptr);
    // With no store the setter must still update the field, and the untouched fields keep their
    // defaults.
    settings.setIsland(true);
    EXPECT_TRUE(settings.island());
    EXPECT_TRUE(settings.alerts());
    EXPECT_EQ(settings.shortcut(), PanelShortcut::space);
}

}  // namespace
}  // namespace korvane
