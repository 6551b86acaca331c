#include "app/views/tabs/UsageFormat.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// 2026-12-19 11:05:00 UTC.
const Date kMorning = dateFromUnix(1797678300);

TEST(UsageFormatTest, DatesAreRussianInTheGivenZone) {
    UsageFormat moscow(QLocale(QLocale::English, QLocale::UnitedStates), "Europe/Moscow");
    EXPECT_EQ(moscow.dayTime(kMorning), "19 дек., 14:05");
    EXPECT_EQ(moscow.local(kMorning), "19 дек., 14:05 GMT+3");
    UsageFormat utc(QLocale(QLocale::English, QLocale::UnitedStates), "UTC");
    EXPECT_EQ(utc.dayTime(kMorning + 3600 * 24 * 20), "8 янв., 11:05");
    EXPECT_EQ(utc.local(kMorning), "19 дек., 11:05 UTC");
}

TEST(UsageFormatTest, RelativeTimesTakeTheLargestWholeUnitAndNamedForms) {
    UsageFormat format(QLocale::c(), "UTC");
    struct Case {
        double offset;
        const char* text;
    } cases[] = {
        {0, "сейчас"},
        {-0.4, "сейчас"},
        {-59, "59 сек. назад"},
        {-60, "1 мин. назад"},
        {-3599, "59 мин. назад"},
        {-7300, "2 ч назад"},
        {-86400, "вчера"},
        {-2 * 86400, "позавчера"},
        {-5 * 86400, "5 дн. назад"},
        {-15 * 86400, "2 нед. назад"},
        {-61 * 86400, "2 мес. назад"},
        {300, "через 5 мин."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format.relative(kMorning + c.offset, kMorning), c.text) << c.offset;
}

TEST(UsageFormatTest, TokensAreGroupedInTheNumberLocale) {
    EXPECT_EQ(UsageFormat(QLocale(QLocale::English, QLocale::UnitedStates)).tokens(1234567),
              "1,234,567");
    EXPECT_EQ(UsageFormat(QLocale(QLocale::German, QLocale::Germany)).tokens(1234567), "1.234.567");
    EXPECT_EQ(UsageFormat(QLocale(QLocale::German, QLocale::Germany)).tokens(999), "999");
}

}  // namespace
}  // namespace korvane
