#pragma once
// Time points. A `Date` is seconds since 2001-01-01 00:00:00 UTC as a double, the reference
// the usage snapshot files store, so values round-trip exactly. Conversions happen at the
// edges: Unix seconds, milliseconds and ISO 8601 texts. Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

using Date = double;

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr double kUnixToReference = 978307200.0;
// The earliest representable time, for "never".
inline constexpr Date kDistantPast = -63114076800.0;

inline constexpr Date dateFromUnix(double unixSeconds) {
    return unixSeconds - kUnixToReference;
}
inline constexpr double unixFromDate(Date date) {
    return date + kUnixToReference;
}
// A timespec-style pair as reported by stat.
inline constexpr Date dateFromTimespec(int64_t seconds, int64_t nanoseconds) {
    return dateFromUnix(static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9);
}
// A number of seconds or, above 1e10, milliseconds since 1970.
inline constexpr Date dateFromUnixOrMillis(double value) {
    return dateFromUnix(value > 1e10 ? value / 1000.0 : value);
}

enum class FractionalSeconds { required, forbidden };

// Internet date-time (RFC 3339): date, "T", time, "Z" or ±hh:mm. With `required`, the time
// must carry a fraction ("10:15:30.123Z"); with `forbidden` it must not.
std::optional<Date> parseInternetDate(std::string_view text, FractionalSeconds fraction);
// The usual reading: with fractional seconds first, then without.
std::optional<Date> parseIso8601(std::string_view text);

// "2025-03-01T10:15:30Z" (UTC, whole seconds), for messages and fixtures.
std::string formatIso8601(Date date);

}  // namespace korvane
