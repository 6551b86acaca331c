/*
 * Turns internet date-time texts into `Date` values and writes dates back as UTC text. Parsing
 * checks the 19-character date and time by position, then the fraction, then the zone, and gives
 * up at the first mismatch or if anything is left over. The accepted fields become a day count,
 * then Unix seconds, which the header's conversion moves to the 2001 reference.
 */
#include "core/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvane {
namespace {

// Reads exactly `count` ASCII digits starting at `at`; signs and spaces are refused and `out`
// stays untouched on failure. The length check lets callers pass positions past the end.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, era
    // 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

std::optional<Date> parseInternetDate(std::string_view t, FractionalSeconds fraction) {
    int year, month, day, hour, minute, second;
    // Twenty is the 19 characters of date and time plus at least one for the zone, so the fixed
    // indexes tested after it are in range.
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
        !digits(t, 17, 2, second))
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
    // Second 60 is accepted for leap seconds; the sum below carries it into the next minute.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    size_t at = 19;
    double frac = 0;
    if (at < t.size() && t[at] == '.') {
        if (fraction == FractionalSeconds::forbidden) return std::nullopt;
        ++at;
        double scale = 0.1;
        size_t start = at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            frac += (t[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    } else if (fraction == FractionalSeconds::required) {
        return std::nullopt;
    }

    int offsetSeconds = 0;
    if (at >= t.size()) return std::nullopt;
    if (t[at] == 'Z' || t[at] == 'z') {
        ++at;
    } else if (t[at] == '+' || t[at] == '-') {
        int oh, om;
        if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' ||
            !digits(t, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below: 10:15 at +03:00 gives 10800 and so 07:15 UTC. The sign
        // must be read before `at` moves on.
        offsetSeconds = (oh * 3600 + om * 60) * (t[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size()) return std::nullopt;

    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    double unix =
        static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds) +
        frac;
    return dateFromUnix(unix);
}

std::optional<Date> parseIso8601(std::string_view text) {
    if (auto d = parseInternetDate(text, FractionalSeconds::required)) return d;
    return parseInternetDate(text, FractionalSeconds::forbidden);
}

std::string formatIso8601(Date date) {
    // Rounds down rather than towards zero, so -0.5 becomes -1 (23:59:59 of the day before) and
    // not 0.
    time_t unix = static_cast<time_t>(std::floor(unixFromDate(date)));
    struct tm parts {};
    gmtime_r(&unix, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

}  // namespace korvane
