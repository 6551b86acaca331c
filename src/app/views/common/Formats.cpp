/*
 * Turns times and counts into display text by two routes. Countdowns are plain integer arithmetic;
 * relative times and dates go through ICU with the fixed panel locale, and counts and short times
 * through the QLocale passed in. An ICU failure that is detected yields an empty string, so
 * callers must be ready for one. Dates become Unix seconds through unixFromDate and then
 * milliseconds, the unit both ICU and QDateTime take.
 */
#include "app/views/common/Formats.h"

#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <memory>

namespace korvane::formats {

namespace {

const icu::Locale& panelLocale() {
    static const icu::Locale locale("ru_RU");
    return locale;
}

// Both sides hold UTF-16, so the units are copied as they are. The length is passed because ICU's
// buffer need not end in a null, and the copy lets the result outlive `text`.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

struct UnitStep {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; a month and a year as the calendar's mean lengths.
constexpr UnitStep kUnits[] = {
    {365.2425 * 86400, UDAT_REL_UNIT_YEAR},
    {30.436875 * 86400, UDAT_REL_UNIT_MONTH},
    {7 * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},
    {3600, UDAT_REL_UNIT_HOUR},
    {60, UDAT_REL_UNIT_MINUTE},
};

}  // namespace

QString countdownText(double secondsLeft) {
    // NaN, infinity and negative values become 0. The cap at 1e12 keeps the cast within int64_t.
    // Rounding up makes 44.2 read "0:45", and 3722.4 becomes 3723, which splits into 1, 2 and 3:
    // "1:02:03".
    const int64_t total = std::isfinite(secondsLeft) && secondsLeft > 0
                              ? static_cast<int64_t>(std::ceil(std::min(secondsLeft, 1e12)))
                              : 0;
    const int64_t hours = total / 3600;
    const int64_t minutes = total / 60 % 60;
    const int64_t seconds = total % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

namespace {

// Made once per thread: a list of rows formats many times per refresh.
const icu::RelativeDateTimeFormatter* relativeFormatter() {
    thread_local std::unique_ptr<icu::RelativeDateTimeFormatter> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RelativeDateTimeFormatter>(
            panelLocale(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        // A failure is kept as null for the rest of the thread's life; relativeTime checks for it
        // and returns an empty text.
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return formatter.get();
}

}  // namespace

QString relativeTime(Date date, Date now) {
    const icu::RelativeDateTimeFormatter* formatter = relativeFormatter();
    if (!formatter) return {};
    UErrorCode status = U_ZERO_ERROR;
    // Negative for the past, positive for the future. An interval that is not finite counts as
    // zero, the same as "now".
    const double delta = std::isfinite(date - now) ? date - now : 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    double amount = std::trunc(delta);
    // The first unit that fits wins, so the table must stay sorted from largest to smallest. For
    // -330 seconds the minute row is the first match: -5.5 is cut to -5, five minutes ago. Cutting
    // toward zero counts only whole units, so 36 hours is one day. Under a minute no row matches
    // and the seconds set above remain.
    for (const UnitStep& step : kUnits) {
        if (std::fabs(delta) >= step.seconds) {
            unit = step.unit;
            amount = std::trunc(delta / step.seconds);
            break;
        }
    }
    // Cutting -0.4 gives negative zero, which still compares equal to 0; the conditional below
    // swaps it for a positive zero so that the sign cannot suggest the past.
    icu::UnicodeString text;
    // The named form gives the locale's words ("сейчас", "вчера") and numbers elsewhere.
    formatter->format(amount == 0 ? 0.0 : amount, unit, text, status);
    return U_FAILURE(status) ? QString() : fromIcu(text);
}

QString dayMonthTime(Date date, ZoneName zoneName, const QString& zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(panelLocale(), status));
    if (U_FAILURE(status)) return {};
    // "j": the locale's own hour cycle, with a day-period marker where it uses one.
    const icu::UnicodeString skeleton(zoneName == ZoneName::shown ? "dMMMjmmz" : "dMMMjmm");
    // The skeleton only names the wanted fields; the generator picks their order and punctuation
    // for the locale. ICU calls do nothing once `status` holds an error, so the single check after
    // the next line covers both steps.
    const icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    icu::SimpleDateFormat format(pattern, panelLocale(), status);
    if (U_FAILURE(status)) return {};
    if (!zone.isEmpty()) {
        // The formatter takes ownership of the zone made here, so it must not be deleted. ICU
        // answers an unknown id with a zone that behaves as GMT, not with an error.
        const std::u16string id = zone.toStdU16String();
        format.adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString(id.data(), static_cast<int32_t>(id.size()))));
    }
    icu::UnicodeString text;
    format.format(unixFromDate(date) * 1000.0, text);
    return fromIcu(text);
}

QString groupedCount(int64_t value, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(value));
}

QString shortTime(Date date, const QLocale& locale) {
    // The stamp is in the machine's local zone, so the time shown is local whatever `locale` is.
    const auto stamp = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(unixFromDate(date) * 1000.0)));
    return locale.toString(stamp.time(), QLocale::ShortFormat);
}

}  // namespace korvane::formats
