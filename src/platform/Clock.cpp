/*
 * Reads both times from the operating system: the realtime clock as a Date, the monotonic one as
 * fractional seconds.
 */
#include "platform/Clock.h"

#include <time.h>

namespace korvane {

Date SystemClock::now() const {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return dateFromTimespec(t.tv_sec, t.tv_nsec);
}

double SystemClock::steady() const {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace korvane
