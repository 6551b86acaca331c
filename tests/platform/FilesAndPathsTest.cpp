/*
 * Checks the file helpers and the path rules against real files in a FixtureHome and against plain
 * path strings. Containment is tested in layers: isInside compares text, resolveInside also
 * follows links, and openInside goes on to open the file. Tests that depend on the environment set
 * the variable through ScopedEnv before asking for a path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/Files.h"
#include "platform/Paths.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;
using testing::ScopedEnv;

TEST(Files, BoundedReadsTakeLimitPlusOneAndRefuseNonRegularFiles) {
    FixtureHome home;
    home.writeSized("ten", 10);
    home.fifo("fifo");
    home.mkdir("folder");
    home.symlink("link", home.at("ten"));
    EXPECT_EQ(readRegularFile(home.at("ten"), 10)->size(), 10u);
    // A limit of 4 yields 5 bytes, so a caller can tell a file that is too long from one that fits
    // exactly.
    EXPECT_EQ(readRegularFile(home.at("ten"), 4)->size(), 5u);
    EXPECT_EQ(readRegularFile(home.at("link"), 100)->size(), 10u);
    EXPECT_FALSE(readRegularFile(home.at("link"), 100, Links::refuse));
    // A FIFO without a writer must not block.
    EXPECT_FALSE(readRegularFile(home.at("fifo"), 100));
    EXPECT_FALSE(readRegularFile(home.at("folder"), 100));
    EXPECT_FALSE(readRegularFile(home.at("missing"), 100));
}

TEST(Files, AtomicWriteReplacesWholeFilesWithTheGivenMode) {
    FixtureHome home;
    std::string path = home.write("doc.json", "old contents");
    ASSERT_TRUE(writeFileAtomically(path, "new", 0600));
    EXPECT_EQ(home.read("doc.json"), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // With doc.json alone in the folder, the write has left no temporary file behind.
    EXPECT_EQ(listDirectory(home.path()), std::vector<std::string>{"doc.json"});
    // A missing parent folder makes the write fail; it is not created.
    EXPECT_FALSE(writeFileAtomically(home.at("no/such/dir/x"), "x", 0600));
}

TEST(Files, ListingsAreSortedAndContainmentNeedsASeparator) {
    FixtureHome home;
    for (const char* name : {"b", "a", "C", "a.b"})
        home.write(name, "");
    // Names sort by byte value, so the capital C comes before a, and a before a.b.
    EXPECT_EQ(listDirectory(home.path()), (std::vector<std::string>{"C", "a", "a.b", "b"}));
    EXPECT_FALSE(listDirectory(home.at("missing")));
    EXPECT_TRUE(isInside("/a/b/c", "/a/b"));
    // A folder counts as inside itself here, whereas resolveInside below refuses the root.
    EXPECT_TRUE(isInside("/a/b", "/a/b"));
    // A bare prefix match would accept /a/bc; the prefix must end at a separator.
    EXPECT_FALSE(isInside("/a/bc", "/a/b"));
    EXPECT_TRUE(isInside("/x", "/"));
    EXPECT_TRUE(isInside(".claude/projects/p", ".claude/projects"));
    EXPECT_FALSE(isInside(".claude/projects2", ".claude/projects"));
    EXPECT_FALSE(isInside(".claude", ".claude/projects"));
    EXPECT_FALSE(isInside("x", "/"));
    EXPECT_EQ(lastComponent("/a/b.jsonl"), "b.jsonl");
    EXPECT_EQ(lastComponent("b"), "b");
    EXPECT_EQ(lastComponent("/a/"), "");
}

TEST(Files, OnlyFilesResolvingStrictlyInsideTheRootAreOpened) {
    FixtureHome home;
    home.write("root/a/file", "inside");
    home.write("outside/file", "outside");
    home.symlink("root/in-link", home.at("root/a/file"));
    home.symlink("root/out-link", home.at("outside/file"));
    home.symlink("root/out-folder", home.at("outside"));
    home.symlink("root/dangling", home.at("root/none"));
    home.fifo("root/fifo");
    home.mkdir("root/folder");
    // Resolved first, so that the root and the resolved entries are compared in the same form even
    // if the fixture's own path contains links.
    const std::string root = *resolvePath(home.at("root"));
    struct Case {
        const char* entry;
        std::optional<std::string> resolved;  // relative to the home folder
        // Kept apart from resolved because a FIFO and a folder can lie inside the root and still
        // must not open.
        bool opens;
    };
    // Links are judged by their target: in-link passes and out-link fails. Dot-dot steps that
    // leave the root fail too, as does the root itself, which is not strictly inside.
    const Case cases[] = {
        {"root/a/file", "root/a/file", true},
        {"root/in-link", "root/a/file", true},
        {"root/out-link", std::nullopt, false},
        {"root/out-folder/file", std::nullopt, false},
        {"root/a/../../outside/file", std::nullopt, false},
        {"root/dangling", std::nullopt, false},
        {"root/missing", std::nullopt, false},
        {"root", std::nullopt, false},
        {"root/fifo", "root/fifo", false},
        {"root/folder", "root/folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto resolved = resolveInside(home.at(c.entry), root);
        // Stops the test on a mismatch, so c.resolved holds a value whenever it is dereferenced
        // below.
        ASSERT_EQ(resolved.has_value(), c.resolved.has_value());
        if (resolved) {
            EXPECT_EQ(*resolved, *resolvePath(home.at(*c.resolved)));
        }
        struct stat st {};
        Fd fd = openInside(home.at(c.entry), root, &st);
        EXPECT_EQ(fd.valid(), c.opens);
        if (fd) {
            // The file outside holds other text, so the contents show which one was really opened.
            EXPECT_EQ(readAt(fd.get(), 0, 100), "inside");
        }
    }
}

TEST(Paths, XdgBaseFoldersCountOnlyAsAbsolutePaths) {
    using paths::Base;
    struct Case {
        Base base;
        const char* variable;
        std::string folder;
    };
    // A null, empty, relative or tilde value falls back to the default folder, a trailing slash is
    // dropped, and Base::home ignores the variable.
    const Case cases[] = {
        {Base::config, nullptr, "/h/.config"},
        {Base::config, "", "/h/.config"},
        {Base::config, "relative/config", "/h/.config"},
        {Base::config, "~/config", "/h/.config"},
        {Base::config, "/x/config/", "/x/config"},
        {Base::data, nullptr, "/h/.local/share"},
        {Base::data, "share", "/h/.local/share"},
        {Base::data, "/x/data", "/x/data"},
        {Base::home, "/x/ignored", "/h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        EXPECT_EQ(paths::base("/h", c.base, c.variable), c.folder);
    }
    // Another home folder than the process's own (a fixture) always takes the defaults.
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(paths::base("/somewhere/else", Base::config), "/somewhere/else/.config");
    EXPECT_EQ(paths::base(paths::homeDirectory(), Base::config), "/x/config");
    EXPECT_EQ(paths::at("/h", paths::kExecutableCopy), "/h/.local/share/korvane/bin/korvane");
    EXPECT_EQ(paths::at("/h", paths::kUsage), "/h/.local/share/korvane/Usage");
    // XDG_CONFIG_HOME is still set here, but /h is not the process's home, so the path stays under
    // /h/.config.
    EXPECT_EQ(paths::at("/h", paths::kClaudePlanHistory),
              "/h/.config/Claude/plan-usage-history.json");
    EXPECT_EQ(paths::at("/h", paths::kKimiAgent), "/h/.config/kimi-desktop/kimi-agent");
}

TEST(Paths, RuntimeDirUsesAPrivateXdgFolderOrAChecked0700Fallback) {
    FixtureHome home;
    std::string good = home.mkdir("run-good");
    // Set explicitly, because the mode decides whether runtimeDir accepts the folder.
    ASSERT_EQ(chmod(good.c_str(), 0700), 0);
    std::string open = home.mkdir("run-open");
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", good);
        EXPECT_EQ(paths::runtimeDir(), good);
    }
    {
        // Mode 0755 lets other users in, so this folder is passed over for the one in /tmp named
        // after the user id.
        ScopedEnv env("XDG_RUNTIME_DIR", open);
        std::string fallback = "/tmp/korvane-" + std::to_string(getuid());
        EXPECT_EQ(paths::runtimeDir(), fallback);
        struct stat st {};
        // lstat looks at the entry itself, so a link to some 0700 folder would not pass for the
        // real one.
        ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The slashes on both sides of the joint collapse into one.
    EXPECT_EQ(paths::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(paths::homeRelative(paths::kClaudeChatBlobs),
              ".config/Claude/IndexedDB/https_claude.ai_0.indexeddb.blob");
}

}  // namespace
}  // namespace korvane
