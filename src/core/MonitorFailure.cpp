/*
 * Maps each failure to a fixed identifier and to a Russian text for display; the views point at
 * string literals and stay valid.
 */
#include "core/MonitorFailure.h"

namespace korvane {

std::string_view rawValue(MonitorFailure failure) {
    switch (failure) {
        case MonitorFailure::busy:
            return "busy";
        case MonitorFailure::unavailable:
            return "unavailable";
        case MonitorFailure::unsupported:
            return "unsupported";
        case MonitorFailure::missing:
            return "missing";
    }
    // Reached only by a value outside the enum. Without a `default`, compilers can warn when a new
    // case is not handled.
    return "unavailable";
}

std::string_view failureText(MonitorFailure failure) {
    switch (failure) {
        case MonitorFailure::busy:
            return "База занята";
        case MonitorFailure::unsupported:
            return "Неизвестный формат";
        case MonitorFailure::unavailable:
        case MonitorFailure::missing:
            return "Источник недоступен";
    }
    return "Источник недоступен";
}

}  // namespace korvane
