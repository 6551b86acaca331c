/*
 * Converts phases to their names and back through one table, so both directions agree.
 */
#include "core/Phase.h"

#include <array>

namespace korvane {

namespace {
// Must follow the order of `Phase`, because the enum value is the index: `done` is 2.
constexpr std::array<std::string_view, 6> kPhaseNames{"running", "waiting",     "done",
                                                      "failed",  "interrupted", "idle"};
}

std::string_view rawValue(Phase phase) {
    return kPhaseNames[static_cast<size_t>(phase)];
}

std::optional<Phase> phaseFromRaw(std::string_view raw) {
    for (size_t i = 0; i < kPhaseNames.size(); ++i)
        if (kPhaseNames[i] == raw) return static_cast<Phase>(i);
    return std::nullopt;
}

}  // namespace korvane
