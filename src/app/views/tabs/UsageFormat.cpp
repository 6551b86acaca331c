/*
 * Turns dates and token counts into UTF-8 strings through the shared formats helpers, supplying
 * the zone or number locale kept since construction. Relative times use neither: they depend only
 * on the two dates passed in.
 */
#include "app/views/tabs/UsageFormat.h"

#include "app/views/common/Formats.h"

namespace korvane {

UsageFormat::UsageFormat(QLocale numbers, const std::string& zone)
    : m_numbers(std::move(numbers)), m_zone(QString::fromStdString(zone)) {}

std::string UsageFormat::dayTime(Date date) const {
    return formats::dayMonthTime(date, formats::ZoneName::hidden, m_zone).toStdString();
}

std::string UsageFormat::local(Date date) const {
    return formats::dayMonthTime(date, formats::ZoneName::shown, m_zone).toStdString();
}

std::string UsageFormat::relative(Date date, Date now) const {
    return formats::relativeTime(date, now).toStdString();
}

std::string UsageFormat::tokens(int64_t count) const {
    return formats::groupedCount(count, m_numbers).toStdString();
}

}  // namespace korvane
