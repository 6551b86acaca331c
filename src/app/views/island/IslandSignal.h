#pragma once
// What the right-hand part of the island shows: a waiting request, a waiting agent, an unread
// dot, nothing to report, or the count of running sessions as text. Plain values; any thread.

#include <string>

#include "app/model/IslandIndicator.h"

namespace korvane {

struct IslandSignal {
    enum class Kind { request, waiting, unreadDot, idle, count };
    Kind kind = Kind::idle;
    std::string text;  // the count ("9+", "99+" or the number); empty otherwise
    bool operator==(const IslandSignal&) const = default;
};

enum class HasRequest { no, yes };
// A notch island whose wings are narrower than 26.
enum class IslandWidth { standard, narrow };

IslandSignal islandSignal(const IslandActivity& activity, HasRequest request, IslandWidth width);

}  // namespace korvane
