/*
 * Turns the gap between two dates into one short phrase by taking calendar differences from years
 * down to seconds and formatting the first that is not zero. Each thread keeps its own formatter
 * and calendar, and the calendar is set to `now` before the loop because earlier calls have moved
 * it. Failed setup, a non-finite date or an ICU error gives an empty string.
 */
#include "app/views/common/RelativeTime.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>
#include <memory>
#include <utility>

namespace korvane {
namespace {

struct Formatter {
    Formatter() {
        UErrorCode status = U_ZERO_ERROR;
        relative = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale("ru_RU"), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        // A null pointer records the failure, so relativeTime can test for it on each call.
        if (U_FAILURE(status)) relative.reset();
        status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::Locale("ru_RU"), status));
        if (U_FAILURE(status)) calendar.reset();
    }
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
    std::unique_ptr<icu::Calendar> calendar;
};

constexpr std::pair<UCalendarDateFields, URelativeDateTimeUnit> kUnits[] = {
    {UCAL_YEAR, UDAT_REL_UNIT_YEAR},         {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
    {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
    {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},  {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
    {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
};

}  // namespace

std::string relativeTime(Date date, Date now) {
    thread_local Formatter formatter;
    if (!formatter.relative || !formatter.calendar || !std::isfinite(date) || !std::isfinite(now))
        return {};
    // ICU counts in milliseconds since 1970.
    const UDate target = unixFromDate(date) * 1000.0;
    UErrorCode status = U_ZERO_ERROR;
    formatter.calendar->setTime(unixFromDate(now) * 1000.0, status);
    double value = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relativeUnit] : kUnits) {
        // The difference is negative for a past target, and the call moves the calendar by the
        // whole units it counted. For 90 minutes ago the hour step gives -1 and the loop stops;
        // the other 30 minutes are dropped.
        const int32_t difference = formatter.calendar->fieldDifference(target, field, status);
        if (U_FAILURE(status)) return {};
        if (difference != 0) {
            value = difference;
            unit = relativeUnit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter.relative->format(value, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace korvane
