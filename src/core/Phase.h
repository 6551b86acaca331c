#pragma once
// The state of a session. Raw values are the case names; parsing is exact.

#include <optional>
#include <string_view>

namespace korvane {

enum class Phase { running, waiting, done, failed, interrupted, idle };

std::string_view rawValue(Phase phase);
// Exact, case-sensitive match of the whole text against the six raw values.
std::optional<Phase> phaseFromRaw(std::string_view raw);

}  // namespace korvane
