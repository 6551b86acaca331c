#include "app/views/tabs/UsageFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace korvane {
namespace {

const icu::Locale& russian() {
    static const icu::Locale locale("ru_RU");
    return locale;
}

std::unique_ptr<icu::DateFormat> formatOf(const char* skeleton, const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(russian(), status));
    if (U_FAILURE(status)) return nullptr;
    icu::UnicodeString pattern = generator->getBestPattern(skeleton, status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, russian(), status);
    if (U_FAILURE(status)) return nullptr;
    if (!zone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    return format;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

struct UsageFormat::Formatters {
    std::unique_ptr<icu::DateFormat> dayTime;
    std::unique_ptr<icu::DateFormat> local;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

UsageFormat::UsageFormat(QLocale numbers, const std::string& zone)
    : m_numbers(std::move(numbers)), m_icu(std::make_unique<Formatters>()) {
    m_icu->dayTime = formatOf("dMMMHHmm", zone);
    m_icu->local = formatOf("dMMMjmmz", zone);
    UErrorCode status = U_ZERO_ERROR;
    m_icu->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        russian(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) m_icu->relative.reset();
}

UsageFormat::~UsageFormat() = default;

std::string UsageFormat::dayTime(Date date) const {
    if (!m_icu->dayTime) return {};
    icu::UnicodeString out;
    m_icu->dayTime->format(unixFromDate(date) * 1000.0, out);
    return utf8(out);
}

std::string UsageFormat::local(Date date) const {
    if (!m_icu->local) return {};
    icu::UnicodeString out;
    m_icu->local->format(unixFromDate(date) * 1000.0, out);
    return utf8(out);
}

std::string UsageFormat::relative(Date date, Date now) const {
    if (!m_icu->relative) return {};
    // Whole units toward zero, the largest that fits, as a calendar would count them.
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Step kSteps[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
        {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
    };
    const double delta = date - now;
    double value = std::trunc(delta);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : kSteps) {
        if (std::fabs(delta) >= step.seconds) {
            value = std::trunc(delta / step.seconds);
            unit = step.unit;
            break;
        }
    }
    if (value == 0) value = 0;  // no "-0"
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    m_icu->relative->format(value, unit, out, status);
    return U_FAILURE(status) ? std::string() : utf8(out);
}

std::string UsageFormat::tokens(int64_t count) const {
    return m_numbers.toString(static_cast<qlonglong>(count)).toStdString();
}

}  // namespace korvane
