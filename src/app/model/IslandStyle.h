#pragma once
// The island's shape as the user chose it, stored under "islandStyle" by its raw value, and
// where the island window stands. Without a notch (always on Linux) every style lays out as
// the capsule below the top panel. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "core/ScreenRect.h"

namespace korvane {

enum class IslandStyle { standard, narrow, belowMenu };

inline constexpr std::array<IslandStyle, 3> kAllIslandStyles = {
    IslandStyle::standard, IslandStyle::narrow, IslandStyle::belowMenu};

// "standard", "narrow", "belowMenu".
std::string_view rawValue(IslandStyle style);
// Exactly the three raw values; any other text gives none.
std::optional<IslandStyle> islandStyle(std::string_view raw);

struct IslandPlacement {
    ScreenRect frame;
    double side = 0;  // width of each wing beside a notch; 0 for the capsule
    bool operator==(const IslandPlacement&) const = default;
};

}  // namespace korvane
