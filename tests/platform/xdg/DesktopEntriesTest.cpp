/*
 * Looks apps up by bundle id in small made-up homes and checks which desktop entry wins. The table
 * test comes first, since the lookups below rely on the bundle ids and file names the table maps.
 * Each lookup test writes entry files under an applications folder, hands the parent folders to
 * DesktopEntries in order of precedence and checks the fields found or the absence of a match. An
 * entry that is hidden or is not an application blocks its id in later folders, while a directory
 * of that name does not.
 */
#include "platform/xdg/DesktopEntries.h"

#include <gtest/gtest.h>

#include "core/DesktopBundles.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// extra is appended last and so lands in the same group: NoDisplay=true becomes a key of [Desktop
// Entry]. The name also shapes the other values, as entry("Kimi") gives Exec=/opt/Kimi/run %U and
// Icon=Kimi-icon, which lets a test tell which file was read.
std::string entry(std::string_view name, std::string_view extra = "") {
    return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=/opt/" +
           std::string(name) + "/run %U\nIcon=" + std::string(name) + "-icon\n" +
           std::string(extra);
}

TEST(DesktopBundleTable, CoversTheDesktopSessionAppsWithDistinctNames) {
    for (const auto& [source, bundle] : desktopSessionBundles())
        EXPECT_NE(desktopBundle(bundle), nullptr) << bundle;
    for (const char* bundle :
         {"com.openai.codex", "com.anthropic.claudefordesktop", "com.deepseek.dsh"})
        EXPECT_NE(desktopBundle(bundle), nullptr) << bundle;
    EXPECT_EQ(desktopBundle("com.example.unknown"), nullptr);
    // One executable name must never count for two apps, and no agent's own command-line
    // tool may pass for its desktop app.
    std::set<std::string> seen;
    for (const auto& row : desktopBundleTable()) {
        EXPECT_EQ(row.desktopIds.front(), row.bundle + ".desktop");
        for (const auto& name : row.executables) {
            // seen outlives the row loop, so insert reports a duplicate across apps as well as
            // within one row.
            EXPECT_TRUE(seen.insert(name).second) << name;
            for (const char* tool : {"codex", "claude", "dsh", "opencode", "kimi", "node"})
                EXPECT_NE(name, tool);
        }
    }
}

TEST(DesktopEntries, FindsEntriesByIdSubfolderAndFolderOrder) {
    FixtureHome home;
    home.write("user/applications/com.openai.codex.desktop", entry("UserCodex"));
    home.write("system/applications/com.openai.codex.desktop", entry("SystemCodex"));
    // "kimi-desktop.desktop" may be the file kimi/desktop.desktop.
    home.write("system/applications/kimi/desktop.desktop", entry("Kimi"));
    home.write("system/applications/minimax.desktop", entry("MiniMax", "NoDisplay=true\n"));
    // The first folder holding an id wins. The missing one in the middle must not end the search,
    // since Kimi and MiniMax lie beyond it.
    DesktopEntries entries({home.at("user"), home.at("missing"), home.at("system")});

    auto codex = entries.application("com.openai.codex");
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->name, "UserCodex");
    EXPECT_EQ(codex->id, "com.openai.codex.desktop");
    EXPECT_EQ(codex->path, home.at("user/applications/com.openai.codex.desktop"));
    EXPECT_EQ(codex->exec, "/opt/UserCodex/run %U");
    EXPECT_EQ(codex->icon, "UserCodex-icon");
    EXPECT_FALSE(codex->noDisplay);

    auto kimi = entries.application("com.moonshot.kimichat");
    ASSERT_TRUE(kimi);
    EXPECT_EQ(kimi->id, "kimi-desktop.desktop");
    EXPECT_EQ(kimi->path, home.at("system/applications/kimi/desktop.desktop"));

    // Kept out of menus, yet installed.
    auto minimax = entries.application("com.minimax.agent");
    ASSERT_TRUE(minimax);
    EXPECT_TRUE(minimax->noDisplay);

    EXPECT_FALSE(entries.application("com.deepseek.dsh"));
    EXPECT_FALSE(entries.application("com.example.unknown"));
    EXPECT_FALSE(entries.find("../user/applications/com.openai.codex.desktop"));
}

TEST(DesktopEntries, HiddenOrNonApplicationEntriesAreNotInstalledApps) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"hidden", entry("Claude", "Hidden=true\n")},
        {"link entry", "[Desktop Entry]\nType=Link\nName=Claude\nURL=https://example.com\n"},
        {"no type", "[Desktop Entry]\nName=Claude\nExec=claude-desktop\n"},
        {"no desktop group", "[Other]\nType=Application\nName=Claude\n"},
        {"not a key file", "\x01\x02 garbage without groups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh home: the loop body later adds claude-desktop.desktop, which
        // would satisfy the next case's first lookup.
        FixtureHome home;
        home.write("user/applications/com.anthropic.claudefordesktop.desktop", c.bytes);
        // A lower folder's entry of the same id stays masked by the first one.
        home.write("system/applications/com.anthropic.claudefordesktop.desktop", entry("Lower"));
        DesktopEntries entries({home.at("user"), home.at("system")});
        EXPECT_FALSE(entries.application("com.anthropic.claudefordesktop"));

        // Another id of the same app still counts.
        home.write("system/applications/claude-desktop.desktop", entry("Other"));
        // The same object must notice a file written after its first, failed lookup, so that
        // failure may not be remembered.
        auto app = entries.application("com.anthropic.claudefordesktop");
        ASSERT_TRUE(app);
        EXPECT_EQ(app->name, "Other");
    }
}

TEST(DesktopEntries, AFolderInPlaceOfAnEntryIsSkipped) {
    FixtureHome home;
    home.mkdir("user/applications/com.openai.codex.desktop");
    home.write("system/applications/com.openai.codex.desktop", entry("System"));
    DesktopEntries entries({home.at("user"), home.at("system")});
    auto app = entries.application("com.openai.codex");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "System");
}

}  // namespace
}  // namespace korvane
