#pragma once
// "5 мин. назад", "вчера", "на прошлой нед.": a time relative to another in the panel's
// locale (ru_RU), with the locale's own words where it has them and abbreviated units. The
// unit is the largest whole one of the elapsed years, months, weeks, days, hours, minutes and
// seconds (counted on the calendar of the default time zone); none elapsed is "сейчас".
// Plain C++ over ICU; the formatter is built once per thread, so any thread may call it.

#include <string>

#include "core/Date.h"

namespace korvane {

std::string relativeTime(Date date, Date now);

}  // namespace korvane
