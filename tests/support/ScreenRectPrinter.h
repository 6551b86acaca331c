#pragma once
// Failure messages show screen rectangles as {x, y, width, height}.

#include <ostream>

#include "core/ScreenRect.h"

namespace korvane {

inline void PrintTo(const ScreenRect& r, std::ostream* out) {
    *out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

}  // namespace korvane
