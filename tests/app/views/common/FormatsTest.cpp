/*
 * Pins the exact text produced for countdowns, relative times, dates and token counts through
 * tables of input and expected string. The current time, the zone and the locale are passed in, so
 * these results do not hang on the machine's clock or its zone. Texts are compared as UTF-8.
 */
#include "app/views/common/Formats.h"

#include <gtest/gtest.h>

namespace korvane::formats {
namespace {

// Fractions round up, so 0.3 still shows 0:01 and 59.5 carries into 1:00. Hours appear from 3600
// on: 3723 = 3600 + 2 × 60 + 3 gives 1:02:03. Negative, NaN and infinite values show 0:00.
TEST(FormatsTest, CountdownShowsMinutesAndSecondsAndHoursFromAnHourOn) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {45, "0:45"},      {44.2, "0:45"},    {0.3, "0:01"},  {0, "0:00"},
        {-12, "0:00"},     {59.5, "1:00"},    {725, "12:05"}, {3599, "59:59"},
        {3600, "1:00:00"}, {3723, "1:02:03"}, {NAN, "0:00"},  {INFINITY, "0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countdownText(c.seconds).toStdString(), c.text) << c.seconds;
}

// Negative offsets lie in the past. The unit is the largest that fits at least once and the rest
// is dropped, not rounded: 5 min 59 s stays 5 minutes, 59.9 s stays 59 seconds. Eight days already
// count as last week and 70 days as two months. Distances of one, and two days back, have words of
// their own.
TEST(FormatsTest, RelativeTimesUseTheLargestFilledUnitInRussian) {
    const Date now = 800000000;
    const struct {
        double offset;
        const char* text;
    } cases[] = {
        {0, "сейчас"},
        {-0.6, "сейчас"},
        {-30, "30 сек. назад"},
        {-59.9, "59 сек. назад"},
        {-60, "1 мин. назад"},
        {-5 * 60 - 59, "5 мин. назад"},
        {-2 * 3600, "2 ч назад"},
        {-23 * 3600, "23 ч назад"},
        {-86400, "вчера"},
        {-2 * 86400, "позавчера"},
        {-3 * 86400, "3 дн. назад"},
        {-8 * 86400, "на прошлой нед."},
        {-70 * 86400, "2 мес. назад"},
        {-400 * 86400, "в прошлом г."},
        {5 * 60, "через 5 мин."},
        {86400, "завтра"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeTime(now + c.offset, now).toStdString(), c.text) << c.offset;
}

// One instant seen from two zones: Moscow is three hours ahead of UTC, so 10:43 becomes 13:43 on
// the same day.
TEST(FormatsTest, DayMonthTimeInRussianInTheGivenZone) {
    const Date date = dateFromUnix(1766141000);  // 2025-12-19 10:43:20 UTC
    EXPECT_EQ(dayMonthTime(date, ZoneName::hidden, "UTC").toStdString(), "19 дек., 10:43");
    EXPECT_EQ(dayMonthTime(date, ZoneName::hidden, "Europe/Moscow").toStdString(),
              "19 дек., 13:43");
    const std::string zoned = dayMonthTime(date, ZoneName::shown, "Europe/Moscow").toStdString();
    // rfind with position 0 matches at the start alone, so this is a starts-with check. With the
    // longer size below it requires some zone text after the time without fixing its wording.
    EXPECT_EQ(zoned.rfind("19 дек., 13:43", 0), 0u) << zoned;
    EXPECT_GT(zoned.size(), std::string("19 дек., 13:43").size());
}

// The separator comes from the locale: comma, dot, or a no-break space (U+00A0) in Russian, which
// an ordinary space would not match. The C locale gets no grouping, and a minus sign does not
// disturb it.
TEST(FormatsTest, TokenCountsGroupDigitsByTheGivenLocale) {
    const struct {
        QLocale locale;
        int64_t value;
        const char* text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 999, "999"},
        {QLocale(QLocale::German, QLocale::Germany), 12345, "12.345"},
        {QLocale(QLocale::Russian, QLocale::Russia), 12345, "12\u00a0345"},
        {QLocale::c(), 12345, "12345"},
        {QLocale(QLocale::English, QLocale::UnitedStates), -4200, "-4,200"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupedCount(c.value, c.locale).toStdString(), c.text) << c.value;
}

}  // namespace
}  // namespace korvane::formats
