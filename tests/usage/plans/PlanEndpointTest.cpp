/*
 * Tests PlanEndpoint with literal reply texts: the fixed table of endpoints, the readers for
 * numbers and times, and the way each provider's JSON becomes a list of WindowLimit values. The
 * provider tests are mostly tables of ReplyCase, run by expectWindows against one fixed time. A
 * WindowLimit is written here as length in minutes, percent used and reset, with length 0 for a
 * window whose length could not be told. Lists are compared as vectors, so their order, soonest
 * reset first, is part of the expectation.
 */
#include "usage/plans/PlanEndpoint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvane {
namespace {

// 2025-06-15T15:06:40Z and resets after it.
constexpr double kNowUnix = 1750000000;
// Resets are judged against this moment, and one that falls exactly on it no longer counts as
// current.
const Date kNow = dateFromUnix(kNowUnix);
const Date kHour = dateFromUnix(kNowUnix + 3600);        // "1750003600", 2025-06-15T16:06:40Z
const Date kFiveHours = dateFromUnix(kNowUnix + 18000);  // "1750018000"
const Date kWeek = dateFromUnix(kNowUnix + 604800);      // "1750604800"

struct ReplyCase {
    const char* name;
    std::string body;
    std::vector<WindowLimit> expected;
};

// Goes on after a mismatch, so one run reports each bad row with its name and body. An empty
// `expected` means that the reply gave no usable window.
void expectWindows(PlanEndpoint endpoint, const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& c : cases) {
        auto windows = endpoint.windows(c.body, kNow);
        EXPECT_EQ(windows, c.expected) << c.name << "\n" << c.body;
    }
}

// An empty result means that the text is not JSON. Callers assert on it, so a typing slip in a
// table cannot pass for a rejected value.
std::optional<Json> json(std::string_view text) {
    return parseJson(text);
}

TEST(PlanEndpoint, SixFixedHttpsEndpointsInDeclarationOrder) {
    const auto& all = PlanEndpoint::allCases();
    ASSERT_EQ(all.size(), 6u);
    // `order`, `paths` and `sourceNames` are read with the same index, so the three must be
    // changed in step.
    const PlanEndpoint::Case order[] = {PlanEndpoint::miniMax,    PlanEndpoint::miniMaxCN,
                                        PlanEndpoint::kimi,       PlanEndpoint::kimiInternational,
                                        PlanEndpoint::openCodeGo, PlanEndpoint::deepSeek};
    const char* paths[] = {"/v1/token_plan/remains", "/v1/token_plan/remains", "/coding/v1/usages",
                           "/coding/v1/usages",      "/inference/go/v1/usage", "/user/balance"};
    const char* sourceNames[] = {"MiniMax Code", "MiniMax Code", "Kimi",
                                 "Kimi",         "OpenCode",     "DeepSeek Harness"};
    // Holds views after the local `e` is gone, so rawValue() must point to storage that outlives a
    // PlanEndpoint object.
    std::set<std::string_view> raw;
    for (size_t i = 0; i < all.size(); ++i) {
        PlanEndpoint e = all[i];
        EXPECT_EQ(e, order[i]);
        EXPECT_EQ(e.rawValue(), "https://" + std::string(e.host()) + paths[i]);
        EXPECT_EQ(e.url(), e.rawValue());
        // A source may have two endpoints: the MiniMax pair shares one, and so does the Kimi pair.
        EXPECT_EQ(e.source(), sourceNames[i]);
        EXPECT_EQ(PlanEndpoint::fromRawValue(e.rawValue()), e);
        raw.insert(e.rawValue());
    }
    EXPECT_EQ(raw.size(), 6u);
    // The hash is that of the raw text, so it agrees with equality as long as the raw values
    // identify the endpoints.
    EXPECT_EQ(std::hash<PlanEndpoint>{}(PlanEndpoint::kimi),
              std::hash<std::string_view>{}(PlanEndpoint(PlanEndpoint::kimi).rawValue()));
}

TEST(PlanEndpoint, RawValueMustMatchByteForByte) {
    std::string deepSeek(PlanEndpoint(PlanEndpoint::deepSeek).rawValue());
    std::string upper = deepSeek;
    upper[8] = static_cast<char>(std::toupper(upper[8]));
    // substr(5) cuts off "https", so that variant differs only in its scheme. Letter case, a
    // trailing slash, a query and a leading space are not normalised away.
    for (const std::string& text : {deepSeek + "/", upper, "http" + deepSeek.substr(5),
                                    deepSeek + "?x=1", std::string(), " " + deepSeek})
        EXPECT_FALSE(PlanEndpoint::fromRawValue(text)) << text;
}

TEST(PlanEndpoint, NumberTakesFiniteNumbersAndWholeNumericTexts) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"42", 42},          {"-3.5", -3.5},     {R"("42")", 42},
        {R"("0.75")", 0.75}, {R"("-3")", -3},    {R"("1e2")", 100},
        {R"("1e3")", 1000},  {R"("0x10")", 16},  {"true", {}},
        {"false", {}},       {"null", {}},       {R"(" 1")", {}},
        {R"("1 ")", {}},     {R"("\t1")", {}},   {R"("\n1")", {}},
        {R"("")", {}},       {R"("inf")", {}},   {R"("nan")", {}},
        {R"("1e400")", {}},  {R"("12abc")", {}}, {R"("1\u00002")", {}},
        {"[1]", {}},         {R"({"a":1})", {}}, {R"("1,5")", {}},
    };
    for (const auto& [text, expected] : cases) {
        auto value = json(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(PlanEndpoint::number(&*value), expected) << text;
    }
    // A null pointer is allowed and gives no number, so a lookup that found nothing can be passed
    // on as it is.
    EXPECT_FALSE(PlanEndpoint::number(nullptr));
}

TEST(PlanEndpoint, TimeTakesSecondsMillisecondsOrIso8601) {
    // Magnitude decides the unit: values up to 1e10 are seconds, larger ones milliseconds. So
    // 10000000001 becomes 10000000.001 s and 9999999999999 becomes 9999999999.999 s, while 1e13 is
    // refused. Zero and negative values are refused too. ISO text needs a time of day, and its
    // offset is applied: 19:06:40+03:00 is 16:06:40Z.
    const std::pair<const char*, std::optional<Date>> cases[] = {
        {"1750003600", kHour},
        {"1750003600000", kHour},
        {R"("1750003600")", kHour},
        {R"("2025-06-15T16:06:40Z")", kHour},
        {R"("2025-06-15T16:06:40.500Z")", kHour + 0.5},
        {R"("2025-06-15T19:06:40+03:00")", kHour},
        {"1e10", dateFromUnix(1e10)},
        {"10000000001", dateFromUnix(10000000.001)},
        {"9999999999999", dateFromUnix(9999999999.999)},
        {"1e13", {}},
        {"0", {}},
        {"-5", {}},
        {R"("0")", {}},
        {R"("2025-06-15")", {}},
        {R"("tomorrow")", {}},
        {"true", {}},
        {"null", {}},
    };
    for (const auto& [text, expected] : cases) {
        auto value = json(text);
        ASSERT_TRUE(value) << text;
        EXPECT_EQ(PlanEndpoint::time(&*value), expected) << text;
    }
    EXPECT_FALSE(PlanEndpoint::time(nullptr));
}

TEST(PlanEndpoint, OpenCodeGoReplies) {
    // The periods rolling, weekly and monthly stand for 300, 10080 and 43200 minutes, that is 5
    // hours, 7 days and 30 days. A percent outside 0 to 100 drops the window instead of being
    // clamped, and the reset must lie strictly after kNow. With equal resets, weekly comes before
    // monthly although the reply names monthly first, so a tie does not follow the reply.
    expectWindows(
        PlanEndpoint::openCodeGo,
        {
            {"rolling in seconds",
             R"({"usage":{"rolling":{"percent":12.5,"resetsAt":1750018000}}})",
             {{300, 12.5, kFiveHours}}},
            {"rolling in milliseconds",
             R"({"usage":{"rolling":{"percent":12.5,"resetsAt":1750018000000}}})",
             {{300, 12.5, kFiveHours}}},
            {"rolling as ISO text",
             R"({"usage":{"rolling":{"percent":"12.5","resetsAt":"2025-06-15T20:06:40Z"}}})",
             {{300, 12.5, kFiveHours}}},
            {"over 100", R"({"usage":{"rolling":{"percent":100.5,"resetsAt":1750018000}}})", {}},
            {"negative", R"({"usage":{"rolling":{"percent":-1,"resetsAt":1750018000}}})", {}},
            {"reset passed", R"({"usage":{"rolling":{"percent":1,"resetsAt":1749999999}}})", {}},
            {"reset now", R"({"usage":{"rolling":{"percent":1,"resetsAt":1750000000}}})", {}},
            {"missing percent", R"({"usage":{"rolling":{"resetsAt":1750018000}}})", {}},
            {"sorted by reset",
             R"({"usage":{"rolling":{"percent":1,"resetsAt":1750018000},
                          "weekly":{"percent":2,"resetsAt":1750604800},
                          "monthly":{"percent":3,"resetsAt":1750003600}}})",
             {{43200, 3, kHour}, {300, 1, kFiveHours}, {10080, 2, kWeek}}},
            {"equal resets keep their order",
             R"({"usage":{"monthly":{"percent":3,"resetsAt":1750003600},
                          "weekly":{"percent":2,"resetsAt":1750003600}}})",
             {{10080, 2, kHour}, {43200, 3, kHour}}},
            {"usage not an object", R"({"usage":[{"percent":1,"resetsAt":1750018000}]})", {}},
            {"period not an object", R"({"usage":{"rolling":5}})", {}},
        });
}

TEST(PlanEndpoint, KimiUsageRows) {
    // Some keys have several spellings, and the first one present decides even if its value is
    // useless: a null limit_5h hides a good limit5h. A ratio is multiplied by 100, so 0.4 gives
    // 40. With a limit, counts give the share: 25 remaining of 100 means 75 used, and 50 used of
    // 200 means 25. Used 120 of 100 is not capped; the row is dropped unless a usable ratio, here
    // 0, stands beside it. A non-zero code voids the reply, while "0" and -0.0 count as zero.
    expectWindows(
        PlanEndpoint::kimi,
        {
            {"ratio",
             R"({"code":0,"data":{"usages":{"limit5h":{"used_ratio":0.4,"reset_at":1750018000}}}})",
             {{300, 40, kFiveHours}}},
            {"ratio as text",
             R"({"data":{"usages":{"limit_5h":{"usedRatio":"0.4","resetTime":"1750018000"}}}})",
             {{300, 40, kFiveHours}}},
            {"provider error code",
             R"({"code":401,"data":{"usages":{"limit5h":{"used_ratio":0.4,"reset_at":1750018000}}}})",
             {}},
            {"numeric text code 0",
             R"({"code":"0","usages":{"limit_7d":{"used_ratio":1,"reset_at":1750604800}}})",
             {{10080, 100, kWeek}}},
            {"negative zero code",
             R"({"code":-0.0,"usages":{"limit_7d":{"used_ratio":1,"reset_at":1750604800}}})",
             {{10080, 100, kWeek}}},
            {"data then quota",
             R"({"data":{"quota":{"usages":{"limitMonthTotal":{"used_ratio":0.5,"resetAt":1750604800}}}}})",
             {{43200, 50, kWeek}}},
            {"ratio above 1 without a limit",
             R"({"usages":{"limit5h":{"used_ratio":1.2,"reset_at":1750018000}}})",
             {}},
            {"limit and remaining",
             R"({"usages":{"limit5h":{"limit":100,"remaining":25,"reset_at":1750018000}}})",
             {{300, 75, kFiveHours}}},
            {"limit and used as texts",
             R"({"usages":{"limit5h":{"limit":"200","used":"50","reset_at":1750018000}}})",
             {{300, 25, kFiveHours}}},
            {"used above the limit",
             R"({"usages":{"limit5h":{"limit":100,"used":120,"reset_at":1750018000}}})",
             {}},
            {"used above the limit falls back to a 0 ratio",
             R"({"usages":{"limit5h":{"limit":100,"used":120,"used_ratio":0,"reset_at":1750018000}}})",
             {{300, 0, kFiveHours}}},
            {"ratio 0 without a limit",
             R"({"usages":{"limit5h":{"used_ratio":0,"reset_at":1750018000}}})",
             {{300, 0, kFiveHours}}},
            {"reset passed",
             R"({"usages":{"limit5h":{"used_ratio":0.4,"reset_at":1749999000}}})",
             {}},
            {"no reset", R"({"usages":{"limit5h":{"used_ratio":0.4}}})", {}},
            {"first present key wins even when null",
             R"({"usages":{"limit_5h":null,"limit5h":{"used_ratio":0.4,"reset_at":1750018000}}})",
             {}},
            {"first present reset key wins even when unusable",
             R"({"usages":{"limit5h":{"used_ratio":0.4,"resetTime":"soon","reset_at":1750018000}}})",
             {}},
            {"usages not an object",
             R"({"usages":[{"used_ratio":0.4,"reset_at":1750018000}]})",
             {}},
        });
}

// Both arguments are raw JSON texts, wrapped as the single element of `limits`.
std::string kimiLimit(const std::string& window, const std::string& detail) {
    return R"({"limits":[{"window":)" + window + R"(,"detail":)" + detail + "}]}";
}

TEST(PlanEndpoint, KimiLimitsList) {
    // Shared by the rows built with kimiLimit, so these differ only in their window, and an
    // accepted one must show 50 % and kWeek.
    const std::string detail = R"({"used_ratio":0.5,"reset_at":1750604800})";
    // The length is converted to whole minutes, rounded down: 5 hours give 300, 90 seconds give 1,
    // and 30 seconds would give 0, so that row is dropped. The bounds apply to the duration as
    // sent, before conversion: 2678400 passes even as minutes, 2678401 seconds fail although they
    // come to 44640 minutes, and half a day fails although it would be 720. An element that is not
    // an object discards the valid one beside it.
    expectWindows(
        PlanEndpoint::kimiInternational,
        {
            {"hours",
             kimiLimit(R"({"duration":5,"timeUnit":"TIME_UNIT_HOUR"})", detail),
             {{300, 50, kWeek}}},
            {"days as text",
             kimiLimit(R"({"duration":"7","time_unit":"TIME_UNIT_DAY"})", detail),
             {{10080, 50, kWeek}}},
            {"minutes",
             kimiLimit(R"({"duration":2678400,"timeUnit":"TIME_UNIT_MINUTE"})", detail),
             {{2678400, 50, kWeek}}},
            {"90 seconds",
             kimiLimit(R"({"duration":90,"timeUnit":"TIME_UNIT_SECOND"})", detail),
             {{1, 50, kWeek}}},
            {"120 seconds are 2 minutes",
             kimiLimit(R"({"duration":120,"timeUnit":"TIME_UNIT_SECOND"})", detail),
             {{2, 50, kWeek}}},
            {"30 seconds",
             kimiLimit(R"({"duration":30,"timeUnit":"TIME_UNIT_SECOND"})", detail),
             {}},
            {"over the bound",
             kimiLimit(R"({"duration":2678401,"timeUnit":"TIME_UNIT_SECOND"})", detail),
             {}},
            {"below 1", kimiLimit(R"({"duration":0.5,"timeUnit":"TIME_UNIT_DAY"})", detail), {}},
            {"unknown unit", kimiLimit(R"({"duration":5,"timeUnit":"HOUR"})", detail), {}},
            {"no unit", kimiLimit(R"({"duration":5})", detail), {}},
            {"first present unit wins",
             kimiLimit(R"({"duration":5,"timeUnit":1,"time_unit":"TIME_UNIT_HOUR"})", detail),
             {}},
            {"no detail",
             R"({"limits":[{"window":{"duration":5,"timeUnit":"TIME_UNIT_HOUR"},"used_ratio":0.5,"reset_at":1750604800}]})",
             {}},
            {"a non-object element voids the list",
             R"({"limits":[{"window":{"duration":5,"timeUnit":"TIME_UNIT_HOUR"},"detail":{"used_ratio":0.5,"reset_at":1750604800}},7]})",
             {}},
        });
}

TEST(PlanEndpoint, KimiExactReadingReplacesAnEarlierZeroReading) {
    // The body holds two readings of a 300-minute window: 0 % from `usages`, and 50 of 200, thus
    // 25 %, from `limits`. The offset moves only the second reset; being a double, it is written
    // with decimals, such as 1750018001.500000.
    auto body = [](double resetOffset) {
        return R"({"usages":{"limit5h":{"used_ratio":0,"reset_at":1750018000}},
                   "limits":[{"window":{"duration":300,"timeUnit":"TIME_UNIT_MINUTE"},
                              "detail":{"limit":200,"used":50,"reset_at":)" +
               std::to_string(1750018000 + resetOffset) + "}}]}";
    };
    // Resets 1.5 s or exactly 2 s apart still count as the same window, and the exact reading
    // replaces the zero one along with its reset. At 2.5 s the first reading stays and the second
    // is not added, so the list never shows the 300-minute window twice.
    expectWindows(PlanEndpoint::kimi, {
                                          {"1.5 s apart", body(1.5), {{300, 25, kFiveHours + 1.5}}},
                                          {"2 s apart", body(-2), {{300, 25, kFiveHours - 2}}},
                                          {"2.5 s apart", body(2.5), {{300, 0, kFiveHours}}},
                                      });
}

TEST(PlanEndpoint, KimiOverallUsageObject) {
    // `usage` carries no window length. With the same reset as a weekly window at 0 %, it supplies
    // the exact share, 10 of 100. Beside a weekly window that already shows 30 % it is ignored,
    // although its reset differs. With no weekly window it is kept with length 0, and its earlier
    // reset puts it ahead of the 5-hour window.
    expectWindows(PlanEndpoint::kimi,
                  {
                      {"refines a 0 % weekly window",
                       R"({"usages":{"limit7d":{"used_ratio":0,"reset_at":1750604800}},
                 "usage":{"limit":100,"used":10,"reset_at":1750604800}})",
                       {{10080, 10, kWeek}}},
                      {"dropped beside a weekly window",
                       R"({"usages":{"limit7d":{"used_ratio":0.3,"reset_at":1750604800}},
                 "usage":{"used_ratio":0.5,"reset_at":1750018000}})",
                       {{10080, 30, kWeek}}},
                      {"a window of unknown length without one",
                       R"({"usages":{"limit5h":{"used_ratio":0.3,"reset_at":1750018000}},
                 "usage":{"used_ratio":0.5,"reset_at":1750003600}})",
                       {{0, 50, kHour}, {300, 30, kFiveHours}}},
                  });
}

std::string miniMax(const std::string& entries) {
    return R"({"model_remains":)" + entries + "}";
}

TEST(PlanEndpoint, MiniMaxEntryChoice) {
    // Takes the percent left, while the expected lists show the percent used: 80 left becomes 20.
    // The reset is given in milliseconds.
    auto entry = [](const char* name, int remaining) {
        return std::string(R"({"model_name":")") + name +
               R"(","current_weekly_remaining_percent":)" + std::to_string(remaining) +
               R"(,"weekly_end_time":1750604800000})";
    };
    // One entry is chosen by name, ignoring letter case: "general" wherever it stands in the list,
    // else the first name that begins with minimax-m, else a lone entry of any name. Two other
    // names give nothing, as neither can be preferred. A `model_remains` at the root decides even
    // when it is null, so the one inside `data` is not tried. A non-zero status_code voids the
    // reply, but a missing one does not.
    expectWindows(
        PlanEndpoint::miniMax,
        {
            {"general wins",
             miniMax("[" + entry("MiniMax-M2", 90) + "," + entry("GENERAL", 80) + "]"),
             {{10080, 20, kWeek}}},
            {"first minimax-m",
             miniMax("[" + entry("other", 90) + "," + entry("minimax-m1", 70) + "," +
                     entry("MINIMAX-M2", 60) + "]"),
             {{10080, 30, kWeek}}},
            {"two other names", miniMax("[" + entry("a", 90) + "," + entry("b", 70) + "]"), {}},
            {"a single entry of any name",
             miniMax("[" + entry("anything", 75) + "]"),
             {{10080, 25, kWeek}}},
            {"inside data",
             R"({"data":{"model_remains":[)" + entry("x", 75) + "]}}",
             {{10080, 25, kWeek}}},
            {"root key wins over data",
             R"({"model_remains":null,"data":{"model_remains":[)" + entry("x", 75) + "]}}",
             {}},
            {"empty list", miniMax("[]"), {}},
            {"non-object element", miniMax("[" + entry("general", 75) + ",1]"), {}},
            {"provider error",
             R"({"base_resp":{"status_code":1004},"model_remains":[)" + entry("x", 75) + "]}",
             {}},
            {"status 0",
             R"({"base_resp":{"status_code":0,"status_msg":"ok"},"model_remains":[)" +
                 entry("x", 75) + "]}",
             {{10080, 25, kWeek}}},
            {"status without a code",
             R"({"base_resp":{"status_msg":"?"},"model_remains":[)" + entry("x", 75) + "]}",
             {{10080, 25, kWeek}}},
        });
}

// Fixes the name and the reset so that a row varies only the usage fields. `fields` follows a
// comma, so it must hold at least one member.
std::string miniMaxWeekly(const std::string& fields) {
    return miniMax(R"([{"model_name":"general","weekly_end_time":1750604800,)" + fields + "}]");
}

TEST(PlanEndpoint, MiniMaxUsedShare) {
    // A remaining percent decides alone once it is there: 130 is refused, and the used percent of
    // 10 beside it is not tried. Among the counts, 50 remaining of 200 gives 75 used. The usage
    // count, despite its name, is also what is left, so 75 of 100 gives 25. A null count is passed
    // over for the next one, here 40 used of 100, but a total of 0 gives nothing, since no share
    // can be taken of it.
    expectWindows(
        PlanEndpoint::miniMaxCN,
        {
            {"remaining percent",
             miniMaxWeekly(R"("current_weekly_remaining_percent":30)"),
             {{10080, 70, kWeek}}},
            {"remaining percent decides even when rejected",
             miniMaxWeekly(
                 R"("current_weekly_remaining_percent":130,"current_weekly_used_percent":10)"),
             {}},
            {"used percent",
             miniMaxWeekly(R"("current_weekly_used_percent":"10")"),
             {{10080, 10, kWeek}}},
            {"remaining count",
             miniMaxWeekly(
                 R"("current_weekly_total_count":200,"current_weekly_remaining_count":50)"),
             {{10080, 75, kWeek}}},
            {"remains count",
             miniMaxWeekly(
                 R"("current_weekly_total_count":200,"current_weekly_remains_count":150)"),
             {{10080, 25, kWeek}}},
            {"used count",
             miniMaxWeekly(R"("current_weekly_total_count":200,"current_weekly_used_count":50)"),
             {{10080, 25, kWeek}}},
            {"usage count is what is left",
             miniMaxWeekly(R"("current_weekly_total_count":100,"current_weekly_usage_count":75)"),
             {{10080, 25, kWeek}}},
            {"zero total",
             miniMaxWeekly(R"("current_weekly_total_count":0,"current_weekly_used_count":0)"),
             {}},
            {"no counts", miniMaxWeekly(R"("current_weekly_total_count":100)"), {}},
            {"null remaining count falls through",
             miniMaxWeekly(
                 R"("current_weekly_total_count":100,"current_weekly_remaining_count":null,"current_weekly_used_count":40)"),
             {{10080, 40, kWeek}}},
        });
}

// The cast to int64_t makes std::to_string write whole milliseconds without decimals. The weekly
// end stays in seconds, so one reply mixes both units.
std::string miniMaxInterval(double startUnix, double endUnix) {
    return miniMax(R"([{"model_name":"general","current_interval_used_percent":10,"start_time":)" +
                   std::to_string(static_cast<int64_t>(startUnix * 1000)) + R"(,"end_time":)" +
                   std::to_string(static_cast<int64_t>(endUnix * 1000)) +
                   R"(,"current_weekly_used_percent":20,"weekly_end_time":1750604800}])");
}

TEST(PlanEndpoint, MiniMaxIntervalLength) {
    // This is the same moment as kHour, so the interval sorts before the weekly window in the rows
    // that keep both.
    const double end = kNowUnix + 3600;
    // The length is end minus start, rounded to minutes: 18029 s are 300.48 minutes and give 300.
    // An interval of 366 days, or 527040 minutes, is still accepted; 400 days, or a start after
    // the end, keeps the percent and the reset but sets the length to 0. An interval of 604800 s
    // is as long as the weekly window, 10080 minutes, and takes its place, so 10 % is reported and
    // not 20 %.
    expectWindows(
        PlanEndpoint::miniMax,
        {
            {"5 hours", miniMaxInterval(end - 18000, end), {{300, 10, kHour}, {10080, 20, kWeek}}},
            {"rounded to the minute",
             miniMaxInterval(end - 18029, end),
             {{300, 10, kHour}, {10080, 20, kWeek}}},
            {"366 days",
             miniMaxInterval(end - 31622400, end),
             {{527040, 10, kHour}, {10080, 20, kWeek}}},
            {"400 days",
             miniMaxInterval(end - 400 * 86400.0, end),
             {{0, 10, kHour}, {10080, 20, kWeek}}},
            {"end before start",
             miniMaxInterval(end + 60, end),
             {{0, 10, kHour}, {10080, 20, kWeek}}},
            {"a 7-day interval suppresses the weekly window",
             miniMaxInterval(end - 604800, end),
             {{10080, 10, kHour}}},
        });
}

TEST(PlanEndpoint, RepliesThatAreNoObjectOrTooLargeGiveNothing) {
    const std::string valid = R"({"usage":{"rolling":{"percent":1,"resetsAt":1750018000}}})";
    // Padding with spaces keeps the JSON valid, so size alone decides between this body, exactly
    // kMaxReply long, and the one a character longer.
    std::string atLimit = valid + std::string(PlanEndpoint::kMaxReply - valid.size(), ' ');
    PlanEndpoint endpoint = PlanEndpoint::openCodeGo;
    EXPECT_EQ(endpoint.windows(atLimit, kNow).size(), 1u);
    EXPECT_TRUE(endpoint.windows(atLimit + " ", kNow).empty());
    // The 600 brackets are balanced, so this body tries nesting depth and not broken syntax. An
    // array under `usage` yields no window anyway; what matters is that windows() returns
    // normally.
    std::string deep = R"({"usage":)" + std::string(600, '[') + std::string(600, ']') + "}";
    for (const std::string& body :
         {std::string("[]"), std::string("{"), std::string(""), std::string("null"), deep})
        EXPECT_TRUE(endpoint.windows(body, kNow).empty()) << body.substr(0, 20);
    // `usage`, `model_remains` and `limits` each hold a value of the wrong type, and the code of 0
    // reports no provider error, so the types alone must lead to an empty list at each endpoint.
    for (PlanEndpoint e : PlanEndpoint::allCases())
        EXPECT_TRUE(
            e.windows(R"({"code":0,"usage":7,"model_remains":"x","limits":{}})", kNow).empty());
}

TEST(PlanEndpoint, CurrentWindowsTellsExpiredFromMissing) {
    PlanEndpoint endpoint = PlanEndpoint::openCodeGo;
    auto current = endpoint.currentWindows(
        R"({"usage":{"rolling":{"percent":1,"resetsAt":1750018000}}})", kNow);
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, (std::vector<WindowLimit>{{300, 1, kFiveHours}}));

    // 1749913600 is kNow minus 86400 s, one day earlier. The window is well formed but over, so
    // the error is `expired`; the reply "{}" below has no window at all and gives `missing`.
    auto yesterday = endpoint.currentWindows(
        R"({"usage":{"rolling":{"percent":1,"resetsAt":1749913600}}})", kNow);
    ASSERT_FALSE(yesterday);
    EXPECT_EQ(yesterday.error(), SubscriptionIssue::expired);

    auto empty = endpoint.currentWindows("{}", kNow);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), SubscriptionIssue::missing);

    // The body is the one accepted above for openCodeGo. The deepSeek endpoint takes no windows
    // from it, so the same text ends as `missing`.
    auto balance =
        PlanEndpoint(PlanEndpoint::deepSeek)
            .currentWindows(R"({"usage":{"rolling":{"percent":1,"resetsAt":1750018000}}})", kNow);
    ASSERT_FALSE(balance);
    EXPECT_EQ(balance.error(), SubscriptionIssue::missing);
}

}  // namespace
}  // namespace korvane
