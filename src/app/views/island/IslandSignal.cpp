/*
 * Picks one signal by priority: a request hides everything else, waiting comes before running, and
 * the unread dot needs nothing running or waiting.
 */
#include "app/views/island/IslandSignal.h"

namespace korvane {

IslandSignal islandSignal(const IslandActivity& activity, HasRequest request, IslandWidth width) {
    using Kind = IslandSignal::Kind;
    if (request == HasRequest::yes) return {Kind::request, {}};
    if (activity.waiting > 0) return {Kind::waiting, {}};
    if (activity.running < 1) return {activity.unread ? Kind::unreadDot : Kind::idle, {}};
    // Ten running gives "9+" when narrow but "10" at standard width; 100 gives "99+" there.
    if (width == IslandWidth::narrow && activity.running > 9) return {Kind::count, "9+"};
    const int total = activity.running + activity.waiting;
    if (total > 99) return {Kind::count, "99+"};
    return {Kind::count, std::to_string(total)};
}

}  // namespace korvane
