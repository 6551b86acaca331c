#pragma once
// The texts of the limits tab that depend on a locale: dates in Russian ("19 дек., 14:05",
// with the zone for a period row's details), times relative to now in Russian with
// abbreviated units and named forms ("5 мин. назад", "вчера"), and token counts grouped in
// the user's locale. The Russian forms come from ICU's ru_RU data; the zone and the number
// locale are fixed at construction so pictures and tests can pin them. One per limits tab,
// shared by its cards; main thread only.

#include <QLocale>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Date.h"

namespace korvane {

class UsageFormat {
  public:
    // `zone` is a time-zone id ("Europe/Moscow"); empty takes the system's zone.
    explicit UsageFormat(QLocale numbers = QLocale::system(), const std::string& zone = {});
    ~UsageFormat();
    UsageFormat(const UsageFormat&) = delete;
    UsageFormat& operator=(const UsageFormat&) = delete;

    // Day, abbreviated month, hour and minute.
    std::string dayTime(Date date) const;
    // The same with the short name of the zone.
    std::string local(Date date) const;
    // `date` seen from `now`, in the largest whole unit.
    std::string relative(Date date, Date now) const;
    // The count with the digit grouping of the number locale.
    std::string tokens(int64_t count) const;

  private:
    struct Formatters;  // the ICU ones
    QLocale m_numbers;
    std::unique_ptr<Formatters> m_icu;
};

}  // namespace korvane
