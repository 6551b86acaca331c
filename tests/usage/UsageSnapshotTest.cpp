/*
 * Checks UsageSnapshot in both directions: parse turns the status line document into windows,
 * context and model, while encode, save and decode carry a snapshot to a file and back. The two
 * readers differ in strictness: parse drops a bad window and keeps the rest, decode refuses the
 * whole document. The file tests use a fixture home and look at the content, the folder mode and
 * the failure returned; one also reads the file through UsageCache.
 */
#include "usage/UsageSnapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <limits>

#include "support/FixtureHome.h"
#include "usage/UsageCache.h"

namespace korvane {
namespace {

using testing::FixtureHome;

constexpr Date kNow = 770000000;
const std::string kUsageFolder = ".local/share/korvane/Usage";

std::optional<UsageSnapshot> parse(std::string_view json,
                                   const std::string& source = "Claude Code") {
    return UsageSnapshot::parse(json, source, kNow);
}

// The result ends with the document's own closing brace; tests remove it with pop_back to add
// another top-level key.
std::string sevenDay(const std::string& window) {
    return R"({"rate_limits":{"seven_day":)" + window + "}}";
}

// The windows are listed longest first in the input and must come out shortest first: five hours
// are 300 minutes, seven days 10080, a month 43200, which is 30 days. The unknown key is ignored.
TEST(UsageSnapshot, ParsesTheStatusLineWindowsInTheirFixedOrder) {
    auto s = parse(R"({"rate_limits":{
        "monthly":{"used_percentage":5,"resets_at":1900000000},
        "seven_day":{"used_percentage":40,"resets_at":1800000000},
        "five_hour":{"used_percentage":12.5,"resets_at":1750000000.5}},
        "model":{"id":"claude-x"},"other":[1,2]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->source, "Claude Code");
    EXPECT_EQ(s->date, kNow);
    ASSERT_EQ(s->quota.size(), 3u);
    EXPECT_EQ(s->quota[0], (WindowLimit{300, 12.5, dateFromUnix(1750000000.5)}));
    EXPECT_EQ(s->quota[1], (WindowLimit{10080, 40, dateFromUnix(1800000000)}));
    EXPECT_EQ(s->quota[2], (WindowLimit{43200, 5, dateFromUnix(1900000000)}));
    EXPECT_FALSE(s->context);
    EXPECT_EQ(s->model, "claude-x");
}

// The percentage may be 0 to 100 inclusive; the reset must lie above 0 and below 100000000000, so
// 99999999999 is the last whole second accepted. Numbers in quotes and booleans are not converted.
TEST(UsageSnapshot, WindowBoundsDropOnlyTheWindowOutsideThem) {
    struct Case {
        const char* window;
        bool kept;
    } cases[] = {
        {R"({"used_percentage":40,"resets_at":1800000000})", true},
        {R"({"used_percentage":100,"resets_at":1800000000})", true},
        {R"({"used_percentage":0,"resets_at":99999999999})", true},
        {R"({"used_percentage":100.5,"resets_at":1800000000})", false},
        {R"({"used_percentage":-1,"resets_at":1800000000})", false},
        {R"({"used_percentage":40,"resets_at":0})", false},
        {R"({"used_percentage":40,"resets_at":100000000000})", false},
        {R"({"used_percentage":"40","resets_at":1800000000})", false},
        {R"({"used_percentage":true,"resets_at":1800000000})", false},
        {R"({"used_percentage":40,"resets_at":"1800000000"})", false},
        {R"({"used_percentage":40})", false},
        {R"([40,1800000000])", false},
    };
    for (const auto& c : cases) {
        // A valid context keeps the document readable, so only the window's fate shows.
        std::string doc = R"({"context_window":{"context_window_size":10,"used_percentage":0},)"
                          R"("rate_limits":{"seven_day":)" +
                          std::string(c.window) + "}}";
        auto s = parse(doc);
        ASSERT_TRUE(s) << c.window;
        EXPECT_EQ(s->quota.size(), c.kept ? 1u : 0u) << c.window;
    }
}

// For 200000 at 37.5 the result is 75000; for 3 at 50 it is 1.5, rounded to 2. The capacity must
// be a whole number from 1 to 1000000000, so 200000.0 passes and 2000.5 does not. A bad value
// costs only the context.
TEST(UsageSnapshot, ContextIsThePercentOfTheCapacityRoundedHalfAwayFromZero) {
    struct Case {
        const char* size;
        const char* percent;
        std::optional<ContextUsage> expected;
    } cases[] = {
        {"200000", "37.5", ContextUsage{75000, 200000}},
        {"3", "50", ContextUsage{2, 3}},
        {"1000000000", "100", ContextUsage{1000000000, 1000000000}},
        {"1", "0", ContextUsage{0, 1}},
        {"200000.0", "10", ContextUsage{20000, 200000}},
        {"0", "10", std::nullopt},
        {"1000000001", "10", std::nullopt},
        {"2000.5", "10", std::nullopt},
        {"\"2000\"", "10", std::nullopt},
        {"2000", "100.1", std::nullopt},
        {"2000", "-0.1", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string doc = sevenDay(R"({"used_percentage":1,"resets_at":1800000000})");
        doc.pop_back();
        doc += std::string(R"(,"context_window":{"context_window_size":)") + c.size +
               R"(,"used_percentage":)" + c.percent + "}}";
        auto s = parse(doc);
        ASSERT_TRUE(s) << doc;
        EXPECT_EQ(s->context, c.expected) << c.size << " " << c.percent;
    }
}

// A document needs a window or a context to be worth recording; a model alone is not enough. The
// source must also be an accepted name in its exact case.
TEST(UsageSnapshot, RefusesDocumentsWithNothingToRecord) {
    const std::string valid = sevenDay(R"({"used_percentage":40,"resets_at":1800000000})");
    // Padded with spaces to exactly the limit, which is still accepted; one more space is refused.
    std::string atLimit = valid + std::string(UsageSnapshot::kMaxStatusLine - valid.size(), ' ');
    const std::pair<std::string, std::string> refused[] = {
        {R"({"model":{"id":"claude-x"}})", "Claude Code"},
        {R"([{"rate_limits":{}}])", "Claude Code"},
        {R"({"rate_limits":)", "Claude Code"},
        {"", "Claude Code"},
        {atLimit + " ", "Claude Code"},
        {valid, "Other Agent"},
        {valid, ""},
        {valid, "claude code"},
    };
    for (const auto& [doc, source] : refused)
        EXPECT_FALSE(parse(doc, source)) << source << ": " << doc.substr(0, 60);
    EXPECT_TRUE(parse(atLimit));
    EXPECT_TRUE(parse(valid, "Claude Chat"));
}

TEST(UsageSnapshot, ModelIdIsPreviewed) {
    auto withModel = [](const std::string& idJson) {
        std::string doc = sevenDay(R"({"used_percentage":40,"resets_at":1800000000})");
        doc.pop_back();
        return parse(doc + R"(,"model":)" + idJson + "}");
    };
    // JSON decoding first turns the escapes into real line breaks and tabs; each run of whitespace
    // then becomes one space and the ends are trimmed.
    EXPECT_EQ(withModel(R"({"id":"  claude\n  opus \t4 "})")->model, "claude opus 4");
    EXPECT_EQ(withModel("{\"id\":\"" + std::string(400, 'm') + "\"}")->model,
              std::string(300, 'm'));
    // A model of the wrong type leaves the text empty but does not cost the windows.
    EXPECT_EQ(withModel(R"({"id":42})")->model, "");
    EXPECT_EQ(withModel(R"("claude-x")")->model, "");
}

// 5e-324 is the smallest positive double, and INT64_MAX is lost if it passes through a double,
// which would round it up to 2^63. The quotes, the backslash and the Cyrillic letters put string
// escaping to the test.
UsageSnapshot awkwardSnapshot() {
    // Values whose shortest decimal form is long, and a negative zero, so a lossy number
    // format or a float round trip shows.
    return UsageSnapshot{
        "Kimi",
        0.1 + 0.2,
        {WindowLimit{300, 100.0 / 3, 1234567890.123456789}, WindowLimit{0, -0.0, -1e-300},
         WindowLimit{43200, 5e-324, 9007199254740993.0}},
        ContextUsage{INT64_MAX, std::nullopt},
        "модель \"x\"\\"};
}

// Comparing with == treats 0.0 and -0.0 as equal, so a lost sign shows only when the bytes are
// compared.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(UsageSnapshot, SavedFileReadsBackBitForBit) {
    FixtureHome home;
    const UsageSnapshot saved = awkwardSnapshot();
    ASSERT_TRUE(saved.save(home.path()));

    auto read = UsageSnapshot::decode(home.read(kUsageFolder + "/Kimi.json"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, saved);
    EXPECT_TRUE(sameBits(read->date, saved.date));
    for (size_t i = 0; i < saved.quota.size(); ++i) {
        EXPECT_TRUE(sameBits(read->quota[i].used, saved.quota[i].used)) << i;
        EXPECT_TRUE(sameBits(read->quota[i].reset, saved.quota[i].reset)) << i;
    }

    UsageCache cache;
    EXPECT_EQ(cache.read(home.path(), {"Kimi"}, {}).at("Kimi"), saved);
}

TEST(UsageSnapshot, FileIsCompactJsonWithContextOnlyWhenPresent) {
    UsageSnapshot s{"Codex", 10, {WindowLimit{300, 1.5, 20}}, std::nullopt, "m"};
    auto bytes = s.encode();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->find_first_of(" \n"), std::string::npos);
    auto json = parseJson(*bytes);
    ASSERT_TRUE(json);
    // An absent context is left out of the file, not written as null, though decode accepts both.
    EXPECT_FALSE(json->contains("context"));
    EXPECT_EQ((*json)["quota"][0]["reset"], 20.0);

    s.context = ContextUsage{5, 10};
    EXPECT_EQ((*parseJson(*s.encode()))["context"], (Json{{"used", 5}, {"capacity", 10}}));
}

// A null context reads as none, and a context needs used but not capacity. One incomplete window
// makes the whole document unreadable.
TEST(UsageSnapshot, DecodingRequiresEveryKeyButContext) {
    // Left without its closing brace so that each use can end the object or add a context first.
    const char* base =
        R"({"source":"Codex","date":1.5,"quota":[{"minutes":300,"used":2,"reset":3}],"model":"m")";
    EXPECT_TRUE(UsageSnapshot::decode(std::string(base) + "}"));
    EXPECT_TRUE(UsageSnapshot::decode(std::string(base) + R"(,"context":null})"));
    EXPECT_EQ(UsageSnapshot::decode(std::string(base) + R"(,"context":{"used":4}})")->context,
              (ContextUsage{4, std::nullopt}));
    const char* unreadable[] = {
        R"({"source":"Codex","date":1.5,"quota":[]})",
        R"({"source":"Codex","quota":[],"model":"m"})",
        R"({"date":1.5,"quota":[],"model":"m"})",
        R"({"source":"Codex","date":1.5,"model":"m"})",
        R"({"source":"Codex","date":"1.5","quota":[],"model":"m"})",
        R"({"source":"Codex","date":1.5,"quota":[{"minutes":300,"used":2}],"model":"m"})",
        R"({"source":"Codex","date":1.5,"quota":[],"model":"m","context":{"capacity":3}})",
        R"({"source":"Codex","date":1.5,"quota":{},"model":"m"})",
        R"([])",
    };
    for (const char* doc : unreadable)
        EXPECT_FALSE(UsageSnapshot::decode(doc)) << doc;
}

TEST(UsageSnapshot, SaveCreatesAPrivateFolderAndLeavesAnExistingOneAlone) {
    FixtureHome home;
    UsageSnapshot s{"Claude Code", 1, {WindowLimit{300, 1, 2}}, std::nullopt, ""};
    ASSERT_TRUE(s.save(home.path()));
    struct stat st {};
    ASSERT_EQ(::stat(home.at(kUsageFolder).c_str(), &st), 0);
    // The mask keeps the permission and special bits and removes the file type; 0700 gives access
    // to the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(UsageSnapshot::decode(home.read(kUsageFolder + "/Claude Code.json")));

    // The mode is changed by hand so that a second save which put it back to 0700 would show.
    ASSERT_EQ(::chmod(home.at(kUsageFolder).c_str(), 0750), 0);
    ASSERT_TRUE(s.save(home.path()));
    ASSERT_EQ(::stat(home.at(kUsageFolder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(UsageSnapshot, SaveReportsFailuresAndWritesNothingForOtherNames) {
    FixtureHome home;
    UsageSnapshot other{"Other Agent", 1, {WindowLimit{300, 1, 2}}, std::nullopt, ""};
    // A source that gets no file counts as success, but not even the folder is made.
    EXPECT_TRUE(other.save(home.path()));
    struct stat st {};
    EXPECT_NE(::stat(home.at(kUsageFolder).c_str(), &st), 0);

    UsageSnapshot s = other;
    s.source = "Codex";
    // JSON has no form for NaN, so encoding fails and no Codex.json may be left behind.
    s.quota[0].used = std::numeric_limits<double>::quiet_NaN();
    auto saved = s.save(home.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), UsageSnapshot::SaveFailure::encoding);
    EXPECT_NE(::stat(home.at(kUsageFolder + "/Codex.json").c_str(), &st), 0);

    s.quota[0].used = 1;
    FixtureHome blocked;
    // A plain file stands where a parent folder is needed, so the Usage folder cannot be made
    // under it.
    blocked.write(".local/share/korvane", "a file where the folder goes");
    saved = s.save(blocked.path());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), UsageSnapshot::SaveFailure::folder);
    EXPECT_EQ(s.save("").error(), UsageSnapshot::SaveFailure::folder);
}

}  // namespace
}  // namespace korvane
