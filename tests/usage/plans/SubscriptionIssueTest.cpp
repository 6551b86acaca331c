/*
 * Pins the texts shown for subscription problems and for quota windows. message() maps an issue to
 * a fixed string, while period(), balance() and countdown() each format one part of a WindowLimit:
 * its length, the share left, and the time to its reset. The tables concentrate on the edges,
 * where rounding, negative numbers, infinities and NaN decide the text.
 */
#include "usage/plans/SubscriptionIssue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace korvane {
namespace {

TEST(SubscriptionIssue, EveryCaseHasItsOwnMessage) {
    const SubscriptionIssue all[] = {
        SubscriptionIssue::invalidKey,  SubscriptionIssue::rejected,
        SubscriptionIssue::offline,     SubscriptionIssue::timeout,
        SubscriptionIssue::expired,     SubscriptionIssue::missing,
        SubscriptionIssue::unavailable, SubscriptionIssue::missingBalance,
    };
    // A set drops duplicates, so its size equals the number of issues only if no two share a
    // message. A new issue has to be added to the list by hand to be covered.
    std::set<std::string_view> messages;
    for (SubscriptionIssue issue : all)
        messages.insert(message(issue));
    EXPECT_EQ(messages.size(), std::size(all));
    EXPECT_EQ(message(SubscriptionIssue::invalidKey), "Проверьте API-ключ.");
    EXPECT_EQ(message(SubscriptionIssue::missing), "Сервис не передал квоту со сроком сброса.");
    EXPECT_EQ(message(SubscriptionIssue::missingBalance), "DeepSeek не передал баланс API.");
}

TEST(WindowTexts, PeriodNamesTheKnownLengthsAndCountsTheOthers) {
    // Only the exact lengths have names: 1440 is a day, but two days, 2880, fall back to plain
    // minutes, and so does a negative length.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Период"},    {300, "5 часов"}, {1440, "Сутки"},    {10080, "Неделя"},
        {43200, "Месяц"}, {60, "60 мин"},   {2880, "2880 мин"}, {-5, "-5 мин"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(period(WindowLimit{minutes, 0, 0}), text) << minutes;
}

// The input is the share used and the text the share left, clamped to 0 to 100. With 99.5 used,
// 0.5 is left and rounds up to 1%; with 99.6 the remaining 0.4 would round to 0, so "<1%" tells it
// apart from an empty quota. NaN reads as nothing used.
TEST(WindowTexts, BalanceRoundsTheShareLeftHalfAwayFromZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> cases[] = {
        {42, "58%"}, {99.5, "1%"},  {99.6, "<1%"}, {100, "0%"},   {130, "0%"}, {-5, "100%"},
        {0, "100%"}, {0.5, "100%"}, {0.6, "99%"},  {nan, "100%"}, {inf, "0%"}, {-inf, "100%"},
    };
    for (const auto& [used, text] : cases)
        EXPECT_EQ(balance(WindowLimit{300, used, 0}), text) << used;
}

// Seconds are first rounded up to whole minutes, then split: 61 s is 2 min, and 86399 s is 1440
// min, so a full day. At 86460 s the hours are zero and the odd minute is dropped. Huge and
// infinite times stop at 365000 days, and NaN counts as ended.
TEST(WindowTexts, CountdownShowsTheLargestTwoUnitsRoundedUp) {
    const Date now = 1000;
    const std::pair<double, const char*> cases[] = {
        {0, "Период завершён"},
        {-30, "Период завершён"},
        {59, "Сброс менее чем через 1 мин"},
        {60, "Сброс через 1 мин"},
        {61, "Сброс через 2 мин"},
        {3540, "Сброс через 59 мин"},
        {3600, "Сброс через 1 ч"},
        {3601, "Сброс через 1 ч 1 мин"},
        {86340, "Сброс через 23 ч 59 мин"},
        {86399, "Сброс через 1 д"},
        {86400, "Сброс через 1 д"},
        {86460, "Сброс через 1 д"},
        {90000, "Сброс через 1 д 1 ч"},
        {1e30, "Сброс через 365000 д"},
        {std::numeric_limits<double>::infinity(), "Сброс через 365000 д"},
        {std::numeric_limits<double>::quiet_NaN(), "Период завершён"},
    };
    for (const auto& [ahead, text] : cases)
        EXPECT_EQ(countdown(WindowLimit{300, 10, now + ahead}, now), text) << ahead;
}

}  // namespace
}  // namespace korvane
