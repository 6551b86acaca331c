/*
 * Turns an island style into its stored text and back. The way back searches with rawValue itself,
 * so a style left out of kAllIslandStyles could be written but not read.
 */
#include "app/model/IslandStyle.h"

namespace korvane {

std::string_view rawValue(IslandStyle style) {
    switch (style) {
        case IslandStyle::standard:
            return "standard";
        case IslandStyle::narrow:
            return "narrow";
        case IslandStyle::belowMenu:
            return "belowMenu";
    }
    return "standard";
}

std::optional<IslandStyle> islandStyle(std::string_view raw) {
    for (IslandStyle style : kAllIslandStyles)
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

}  // namespace korvane
