/*
 * Checks that UsageFormat takes clock times from its zone and digit grouping from its locale,
 * while month names and relative times stay Russian in both cases.
 */
#include "app/views/tabs/UsageFormat.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// 2026-12-19 11:05:00 UTC.
const Date kMorning = dateFromUnix(1797678300);

TEST(UsageFormatTest, DatesTakeTheFormatsZoneAndCountsItsLocale) {
    UsageFormat moscow(QLocale(QLocale::German, QLocale::Germany), "Europe/Moscow");
    EXPECT_EQ(moscow.dayTime(kMorning), "19 дек., 14:05");
    EXPECT_EQ(moscow.local(kMorning), "19 дек., 14:05 GMT+3");
    EXPECT_EQ(moscow.tokens(1234567), "1.234.567");
    UsageFormat utc(QLocale(QLocale::English, QLocale::UnitedStates), "UTC");
    EXPECT_EQ(utc.dayTime(kMorning), "19 дек., 11:05");
    EXPECT_EQ(utc.local(kMorning), "19 дек., 11:05 UTC");
    EXPECT_EQ(utc.tokens(1234567), "1,234,567");
    // 300 seconds before the reference time is five whole minutes.
    EXPECT_EQ(utc.relative(kMorning - 300, kMorning), "5 мин. назад");
}

}  // namespace
}  // namespace korvane
