#pragma once
// The failure kinds of a plan or balance fetch, each with its one fixed message, and the short
// texts the panel uses to speak about one usage-limit window: its period, the share left and
// the countdown to its reset. Pure functions of their inputs, any thread.

#include <string>
#include <string_view>

#include "core/Date.h"
#include "core/WindowLimit.h"

namespace korvane {

enum class SubscriptionIssue {
    invalidKey,
    rejected,
    offline,
    timeout,
    expired,
    missing,
    unavailable,
    missingBalance,
};

// The message shown wherever the failure is shown; it does not depend on the source.
std::string_view message(SubscriptionIssue issue);

// "Период", "5 часов", "Сутки", "Неделя", "Месяц", else the minutes and " мин".
std::string period(const WindowLimit& window);
// The share left, rounded half away from zero: "58%", "<1%" when under half a percent is left
// of a window that is not exhausted, "0%" for an exhausted one.
std::string balance(const WindowLimit& window);
// The time from `now` to the window's reset: "Сброс через 2 ч 5 мин", "Период завершён", ...
std::string countdown(const WindowLimit& window, Date now);

}  // namespace korvane
