#pragma once
// The texts of time and amounts that several views draw the same way: the request countdowns,
// relative times and dates in the panel's Russian locale (ru_RU, fixed whatever the user's
// locale, and never through QLocale::setDefault), and token counts and short times in the
// user's own locale. Pure functions of their arguments; main thread (ICU formatters are made
// per call, so any thread would do).

#include <QLocale>
#include <QString>
#include <cstdint>

#include "core/Date.h"

namespace korvane::formats {

// The time left as a running timer shows it: "0:45", "12:05", "1:02:03" (hours only from an
// hour on). Partial seconds count as a whole one, so the text reaches "0:00" exactly at the
// deadline; a deadline in the past reads "0:00".
QString countdownText(double secondsLeft);

// `date` relative to `now` in ru_RU, named where the locale has a word, with abbreviated
// units: "сейчас", "5 мин. назад", "вчера", "через 2 ч.". The unit is the largest one the
// interval fills at least once (seconds, minutes, hours, days, weeks, months, years).
QString relativeTime(Date date, Date now);

enum class ZoneName { hidden, shown };

// Day, abbreviated month, hour and minute in ru_RU: "19 дек., 10:43", with `shown` followed by
// the short zone name. `zone` is an IANA zone id; empty means the machine's own zone.
QString dayMonthTime(Date date, ZoneName zoneName = ZoneName::hidden, const QString& zone = {});

// A token count with the digit grouping of `locale` (the user's by default): "12 345",
// "12,345"; the C locale groups nothing.
QString groupedCount(int64_t value, const QLocale& locale = QLocale::system());

// The time of day in `locale`'s short time style (the user's by default).
QString shortTime(Date date, const QLocale& locale = QLocale::system());

}  // namespace korvane::formats
