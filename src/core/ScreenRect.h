#pragma once
// Points and rectangles in screen pixels of the whole desktop, y growing downwards (the
// frames Qt and X11 use). Plain values; any thread.

namespace korvane {

struct ScreenPoint {
    double x = 0;
    double y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    double midX() const { return x + width / 2; }
    // Edges included, as a pointer resting on the border still counts as inside.
    bool contains(ScreenPoint point) const {
        return point.x >= x && point.x <= right() && point.y >= y && point.y <= bottom();
    }
};

}  // namespace korvane
