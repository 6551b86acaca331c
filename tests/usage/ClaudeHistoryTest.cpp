/*
 * Covers the three steps from history file to display: parse() picks a reading per window from the
 * newest sample, available() drops those that time or a known reset has outdated, and remaining()
 * turns a used percentage into text. sample() and history() assemble the JSON from raw fragments,
 * so that a case can leave out or malform a single member. Times are fixed relative to kNow, which
 * makes the limits exact to the second.
 */
#include "usage/ClaudeHistory.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr double kNowUnix = 1750000000;
const Date kNow = dateFromUnix(kNowUnix);

// A sample `age` seconds before now; `org` and `usage` are inserted as raw JSON members.
std::string sample(double age, const std::string& org = R"("org":"acme",)",
                   const std::string& usage = R"({"fh":42.5,"sd":10})") {
    // `org` brings its own trailing comma, so an empty string leaves valid JSON without that
    // member. An age of 3600 gives t = 1749996400000, and a negative age lies in the future.
    return R"({)" + org + R"("t":)" +
           std::to_string(static_cast<int64_t>((kNowUnix - age) * 1000)) + R"(,"u":)" + usage + "}";
}

std::string history(const std::string& samples, const char* version = "2") {
    return std::string(R"({"version":)") + version + R"(,"samples":[)" + samples + "]}";
}

TEST(ClaudeHistory, ReadsTheNewestSample) {
    auto h = ClaudeHistory::parse(history(sample(3600)), kNow);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->date, kNow - 3600);
    // The first number is the window's length in minutes: "fh" fills the 300-minute window and
    // "sd" the 10080-minute one, which is seven days.
    EXPECT_EQ(h->periods, (std::vector<ClaudeHistory::Reading>{{300, 42.5}, {10080, 10}}));
}

TEST(ClaudeHistory, UnusableFilesGiveNoReading) {
    // Where a good older sample stands beside a bad newest one, the result must still be empty:
    // parse() does not fall back on the older sample. An older sample of another organisation also
    // spoils the file. An age of 604800 s, exactly seven days, is already too old.
    const std::pair<const char*, std::string> cases[] = {
        {"version 1", history(sample(3600), "1")},
        {"version as text", history(sample(3600), "\"2\"")},
        {"no samples", history("")},
        {"no version", R"({"samples":[)" + sample(3600) + "]}"},
        {"sample without u", history(R"({"org":"acme","t":1749996400000})")},
        {"sample without t", history(R"({"org":"acme","u":{"fh":1}})")},
        {"fractional t", history(R"({"org":"acme","t":1749996400000.5,"u":{"fh":1}})")},
        {"org as a number", history(sample(3600, R"("org":7,)"))},
        {"fh as text", history(sample(3600, R"("org":"acme",)", R"({"fh":"42"})"))},
        {"newest without org", history(sample(7200) + "," + sample(3600, ""))},
        {"newest with a null org", history(sample(7200) + "," + sample(3600, R"("org":null,)"))},
        {"newest with an empty org", history(sample(3600, R"("org":"",)"))},
        {"mixed organisations", history(sample(7200, R"("org":"other",)") + "," + sample(3600))},
        {"a week old", history(sample(604800))},
        {"in the future", history(sample(-1))},
        {"no usable percentage",
         history(sample(3600, R"("org":"acme",)", R"({"fh":100.5,"sd":-0.1})"))},
        {"no percentage at all", history(sample(3600, R"("org":"acme",)", "{}"))},
        {"not JSON", "{\"version\":2,"},
        {"an array", std::string("[").append(history(sample(3600))).append("]")},
        {"over 2 MiB", history(sample(3600)) + std::string(ClaudeHistory::kMaxFile, ' ')},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(ClaudeHistory::parse(bytes, kNow)) << what;
}

// The accepted side of the limits that the cases above reject.
TEST(ClaudeHistory, OrganisationAgeAndRangeRules) {
    // An older sample without an organisation does not matter.
    EXPECT_TRUE(ClaudeHistory::parse(history(sample(7200, "") + "," + sample(3600)), kNow));
    // The newest counts wherever it stands in the array.
    auto h = ClaudeHistory::parse(
        history(sample(60, R"("org":"acme",)", R"({"fh":1})") + "," + sample(7200)), kNow);
    ASSERT_TRUE(h);
    // The sample of 60 s ago wins although it stands first. It has no "sd", and the older sample's
    // value is not borrowed to fill the gap.
    EXPECT_EQ(h->periods, (std::vector<ClaudeHistory::Reading>{{300, 1}}));
    // Of equal times the first wins.
    h = ClaudeHistory::parse(history(sample(60, R"("org":"acme",)", R"({"fh":1})") + "," +
                                     sample(60, R"("org":"acme",)", R"({"fh":2})")),
                             kNow);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->periods.at(0).used, 1);

    // One second short of seven days still counts, and so does a sample taken at this very moment.
    EXPECT_TRUE(ClaudeHistory::parse(history(sample(604799)), kNow));
    EXPECT_TRUE(ClaudeHistory::parse(history(sample(0)), kNow));
    // 100 is within the range, and a null percentage leaves out its own window without rejecting
    // the sample.
    h = ClaudeHistory::parse(history(sample(60, R"("org":"acme",)", R"({"fh":100,"sd":null})")),
                             kNow);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->periods, (std::vector<ClaudeHistory::Reading>{{300, 100}}));
    // An out-of-range value also costs just its own window: 101 is dropped while 0 is kept as a
    // real reading.
    h = ClaudeHistory::parse(history(sample(60, R"("org":"acme",)", R"({"fh":101,"sd":0})")), kNow);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->periods, (std::vector<ClaudeHistory::Reading>{{10080, 0}}));
}

// A reading lasts as long as its window, counted from the sample: 300 minutes are 18000 s, so it
// is there after 4 hours and gone after 6. The end is exclusive, so at exactly 18000 s it is gone,
// as is the weekly one at 604800 s. A time before the sample gives nothing.
TEST(ClaudeHistory, AvailableReadingsEndWithTheirWindow) {
    const ClaudeHistory h{kNow, {{300, 40}, {10080, 10}}};
    using R = std::vector<ClaudeHistory::Reading>;
    EXPECT_EQ(h.available(kNow + 4 * 3600, {}), (R{{300, 40}, {10080, 10}}));
    EXPECT_EQ(h.available(kNow + 6 * 3600, {}), (R{{10080, 10}}));
    EXPECT_EQ(h.available(kNow + 18000, {}), (R{{10080, 10}}));
    EXPECT_EQ(h.available(kNow + 604800, {}), R{});
    EXPECT_EQ(h.available(kNow - 1, {}), R{});
}

TEST(ClaudeHistory, AWindowResetSinceTheSampleSupersedesItsReading) {
    const ClaudeHistory h{kNow, {{300, 40}, {10080, 10}}};
    const Date now = kNow + 3600;
    using R = std::vector<ClaudeHistory::Reading>;
    // A reset drops the reading of the same window length when it falls between the sample and
    // now, both ends included. One second before the sample it was already reflected in the
    // reading, and one second after now it has yet to happen. A 43200-minute window matches
    // neither reading.
    const std::pair<WindowLimit, R> cases[] = {
        {{300, 5, kNow + 60}, R{{10080, 10}}},
        {{300, 5, kNow}, R{{10080, 10}}},
        {{300, 5, now}, R{{10080, 10}}},
        {{300, 5, kNow - 1}, R{{300, 40}, {10080, 10}}},
        {{300, 5, now + 1}, R{{300, 40}, {10080, 10}}},
        {{10080, 5, kNow + 60}, R{{300, 40}}},
        {{43200, 5, kNow + 60}, R{{300, 40}, {10080, 10}}},
    };
    for (const auto& [window, expected] : cases)
        EXPECT_EQ(h.available(now, {window}), expected)
            << window.minutes << " " << window.reset - kNow;
}

// The share left is 100 minus the used percentage, rounded to a whole number with halves going up:
// 42.4 leaves 57.6, shown as 58%, and 99.5 leaves 0.5, shown as 1%. A smaller remainder such as
// 0.4 reads "<1%", so that "0%" is kept for nothing left.
TEST(ClaudeHistory, RemainingShare) {
    const std::pair<double, const char*> cases[] = {
        {42.4, "58%"}, {99.5, "1%"}, {99.6, "<1%"}, {100, "0%"}, {0, "100%"}, {0.5, "100%"},
    };
    for (const auto& [used, text] : cases)
        EXPECT_EQ((ClaudeHistory::Reading{300, used}.remaining()), text) << used;
}

}  // namespace
}  // namespace korvane
