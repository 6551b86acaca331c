#pragma once
// The locale-bound texts of the limits tab, with the zone of its dates and the locale of its
// token counts fixed at construction (the machine's zone and the user's locale in the app;
// pinned ones in pictures and tests): Russian dates ("19 дек., 14:05", with the zone for a
// period row's details), Russian relative times and grouped token counts, all through the
// shared view formats. One per limits tab, shared by its cards; main thread only.

#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>

#include "core/Date.h"

namespace korvane {

class UsageFormat {
  public:
    // `zone` is an IANA zone id ("Europe/Moscow"); empty takes the machine's zone.
    explicit UsageFormat(QLocale numbers = QLocale::system(), const std::string& zone = {});

    // Day, abbreviated month, hour and minute.
    std::string dayTime(Date date) const;
    // The same with the short name of the zone.
    std::string local(Date date) const;
    // `date` seen from `now`, in the largest whole unit.
    std::string relative(Date date, Date now) const;
    // The count with the digit grouping of the number locale.
    std::string tokens(int64_t count) const;

  private:
    QLocale m_numbers;
    QString m_zone;
};

}  // namespace korvane
