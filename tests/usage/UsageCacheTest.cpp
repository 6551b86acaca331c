/*
 * Drives a UsageCache against files in a fixture home and checks which snapshot it hands back and
 * which stamp it keeps for a source. A test saves or writes files, then calls read with the
 * changed sources and the paused ones. The cache holds values and stamps between calls, so the
 * order of saves and reads is what gives an expectation its meaning. The last test adds a writer
 * thread that replaces the file while it is being read.
 */
#include "usage/UsageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/AgentEvent.h"
#include "platform/Files.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

const std::string kUsageFolder = ".local/share/korvane/Usage";

// Date, window length and reset are fixed, so two snapshots are equal exactly when source, used
// percentage and model agree.
UsageSnapshot snapshot(const std::string& source, double used, std::string model = "m") {
    return UsageSnapshot{source, 100, {WindowLimit{300, used, 5000}}, std::nullopt, model};
}

std::string fileOf(const std::string& source) {
    return kUsageFolder + "/" + source + ".json";
}

class UsageCacheTest : public ::testing::Test {
  protected:
    void save(const UsageSnapshot& s) { ASSERT_TRUE(s.save(home.path())); }
    std::map<std::string, UsageSnapshot> read(const std::set<std::string>& changed,
                                              const std::set<std::string>& paused = {}) {
        return cache.read(home.path(), changed, paused);
    }

    FixtureHome home;
    UsageCache cache;
};

TEST_F(UsageCacheTest, FirstFullReadLoadsEveryFileThereIs) {
    save(snapshot("Codex", 10));
    save(snapshot("Kimi", 20));
    auto values = read(AgentEvent::builtInSources());
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("Codex"), snapshot("Codex", 10));
    EXPECT_EQ(values.at("Kimi"), snapshot("Kimi", 20));
    EXPECT_EQ(cache.stamps.size(), 2u);
}

// Codex holds 30 on disk after the second save, yet naming only Kimi as changed must return the
// held 10. The new file is picked up once Codex itself is in the changed set.
TEST_F(UsageCacheTest, OnlyChangedSourcesAreReadAgain) {
    save(snapshot("Codex", 10));
    read({"Codex"});
    save(snapshot("Codex", 30));
    EXPECT_EQ(read({"Kimi"}).at("Codex"), snapshot("Codex", 10));
    EXPECT_EQ(read({"Codex"}).at("Codex"), snapshot("Codex", 30));
}

TEST_F(UsageCacheTest, AnUnchangedStampIsNotDecodedAgain) {
    save(snapshot("Codex", 10));
    read({"Codex"});
    // Poison the held value: a re-read would restore it, an unchanged stamp must not.
    cache.values["Codex"].model = "held";
    EXPECT_EQ(read({"Codex"}).at("Codex").model, "held");
}

// Each case starts from a good file at 10 percent, then overwrites it with bytes that cannot be
// taken. The old value must survive together with its old stamp, so the stamp goes on describing
// the value held and not the rejected file.
TEST_F(UsageCacheTest, BadFilesKeepThePreviousValue) {
    const std::string held = snapshot("Kimi", 10).encode().value();
    const std::pair<const char*, std::string> cases[] = {
        {"names another source", snapshot("Codex", 50).encode().value()},
        {"lacks the model", R"({"source":"Kimi","date":1,"quota":[]})"},
        {"is not JSON", "{\"source\":"},
        {"is over 1 MiB", std::string(UsageCache::kMaxFile + 1, ' ')},
    };
    for (const auto& [what, bytes] : cases) {
        home.write(fileOf("Kimi"), held);
        UsageCache fresh;
        fresh.read(home.path(), {"Kimi"}, {});
        FileStamp stamp = fresh.stamps.at("Kimi");
        home.write(fileOf("Kimi"), bytes);
        auto values = fresh.read(home.path(), {"Kimi"}, {});
        ASSERT_EQ(values.count("Kimi"), 1u) << what;
        EXPECT_EQ(values.at("Kimi"), snapshot("Kimi", 10)) << what;
        EXPECT_EQ(fresh.stamps.at("Kimi"), stamp) << what;
    }
}

// Trailing spaces are valid JSON whitespace, so size alone decides: kMaxFile + 1 bytes give
// nothing, exactly kMaxFile bytes decode. The refused first read must not stop the second from
// trying.
TEST_F(UsageCacheTest, AFileShrunkBelowTheLimitIsReadAgain) {
    std::string bytes = snapshot("Codex", 10).encode().value();
    home.write(fileOf("Codex"), bytes + std::string(UsageCache::kMaxFile + 1 - bytes.size(), ' '));
    EXPECT_TRUE(read({"Codex"}).empty());
    home.write(fileOf("Codex"), bytes + std::string(UsageCache::kMaxFile - bytes.size(), ' '));
    EXPECT_EQ(read({"Codex"}).at("Codex"), snapshot("Codex", 10));
}

TEST_F(UsageCacheTest, AFileThatIsGoneOrNoRegularFileDropsItsSource) {
    const char* kinds[] = {"deleted", "folder", "link", "fifo"};
    for (const char* kind : kinds) {
        save(snapshot("Codex", 10));
        save(snapshot("Kimi", 20));
        ASSERT_EQ(read({"Codex", "Kimi"}).size(), 2u);
        home.remove(fileOf("Codex"));
        std::string k = kind;
        if (k == "folder") home.mkdir(fileOf("Codex"));
        // The link leads to a readable file for Kimi. Following it would find a snapshot naming
        // another source, which keeps the old Codex value, so dropping Codex shows the link itself
        // was refused.
        if (k == "link") home.symlink(fileOf("Codex"), home.at(fileOf("Kimi")));
        if (k == "fifo") home.fifo(fileOf("Codex"));
        EXPECT_EQ(read({"Kimi"}).count("Codex"), 1u) << kind << ": an unrelated change keeps it";
        auto values = read({"Codex"});
        EXPECT_EQ(values.count("Codex"), 0u) << kind;
        EXPECT_EQ(cache.stamps.count("Codex"), 0u) << kind;
        EXPECT_EQ(values.count("Kimi"), 1u) << kind;
        home.remove(fileOf("Codex"));
    }
}

// Codex is both changed and paused in the second read, and paused wins: value and stamp both go.
// If the stamp stayed, the untouched file would look unchanged on resume.
TEST_F(UsageCacheTest, PausedSourcesAreForgottenAndNotRead) {
    save(snapshot("Codex", 10));
    save(snapshot("Kimi", 20));
    read({"Codex", "Kimi"});
    auto values = read({"Codex"}, {"Codex"});
    EXPECT_EQ(values.count("Codex"), 0u);
    EXPECT_EQ(values.count("Kimi"), 1u);
    EXPECT_EQ(cache.stamps.count("Codex"), 0u);
    EXPECT_EQ(read({"Codex"}).at("Codex"), snapshot("Codex", 10)) << "resumed: read afresh";
}

TEST_F(UsageCacheTest, OnlyBuiltInSourcesNameAFile) {
    home.write(fileOf("Other"), snapshot("Other", 10).encode().value());
    // This is where ../x.json lands when resolved from the Usage folder, so a source name used as
    // a path would find a readable file.
    home.write(".local/share/korvane/x.json", snapshot("../x", 10).encode().value());
    EXPECT_TRUE(read({"Other", "../x"}).empty());
}

TEST_F(UsageCacheTest, AReplacedFileIsNeverReadTorn) {
    // A writer keeps replacing the file with snapshots of very different sizes while the
    // cache reads it. The file itself must always decode to a snapshot written whole (the
    // cache alone would hide a torn file by keeping its old value), and so must the cache.
    constexpr int kWrites = 400;
    // Write 8, for example, has used 8 and a model of 3000 letters i; the length runs through
    // seven sizes from 0 to 18000.
    auto written = [](int i) {
        std::string model(static_cast<size_t>(i % 7) * 3000, static_cast<char>('a' + i % 26));
        return snapshot("Codex", i % 100, model);
    };
    auto isWritten = [&](const UsageSnapshot& s) {
        // The used value is only i % 100, so 8 may stand for write 8, 108, 208 or 308; each
        // candidate is rebuilt and compared whole.
        int i = static_cast<int>(s.quota.at(0).used);
        for (int k = i; k <= kWrites; k += 100)
            if (s == written(k)) return true;
        return false;
    };
    save(written(0));
    const std::string path = home.at(fileOf("Codex"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; ++i)
            EXPECT_TRUE(written(i).save(home.path()));
        done = true;
    });
    int reads = 0;
    // The second condition forces one pass even if the writer finishes before the loop starts.
    while (!done || reads == 0) {
        ++reads;
        auto raw = readRegularFile(path, UsageCache::kMaxFile);
        ASSERT_TRUE(raw) << "read " << reads;
        auto direct = UsageSnapshot::decode(*raw);
        ASSERT_TRUE(direct && isWritten(*direct)) << "torn file at read " << reads;
        auto values = read({"Codex"});
        ASSERT_EQ(values.count("Codex"), 1u);
        ASSERT_TRUE(isWritten(values.at("Codex"))) << "torn value at read " << reads;
    }
    writer.join();
    EXPECT_EQ(read({"Codex"}).at("Codex"), written(kWrites));
}

}  // namespace
}  // namespace korvane
