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
    return "unavailable";
}

}  // namespace korvane
