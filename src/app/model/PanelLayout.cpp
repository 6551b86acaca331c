#include "app/model/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Raised to at least `low`, then lowered to at most `high`: when the two cross, `high` wins,
// as the window then keeps to the screen's far edge.
double clampLowThenHigh(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

}  // namespace

double ScreenArea::topBar() const {
    return std::max(0.0, available.y - frame.y);
}

IslandPlacement PanelLayout::island(const ScreenArea& screen, IslandSize size) {
    const ScreenRect& vis = screen.available;
    // The bar's bottom: the lower of the visible top and the frame's top plus the bar (the
    // safe-area inset is 0 without a notch).
    const double barBottom = std::max(vis.y, screen.frame.y + screen.topBar());
    const double x = std::round(
        clampLowThenHigh(screen.frame.midX() - size.width / 2, vis.x, vis.right() - size.width));
    return IslandPlacement{ScreenRect{x, barBottom, size.width, size.height}, 0};
}

ScreenRect PanelLayout::panel(const ScreenArea& screen,
                              const std::optional<IslandPlacement>& island, PanelAnchor anchor) {
    const ScreenRect& vis = screen.available;
    const double width = std::max(0.0, std::min(vis.width - 2 * kSideMargin, kMaxWidth));
    const double height = std::max(0.0, std::min(vis.height - 32, kMaxHeight));

    const bool atIsland = anchor == PanelAnchor::island;
    const ScreenRect& anchorRect = atIsland && island ? island->frame : vis;
    const double x = std::round(clampLowThenHigh(anchorRect.midX() - width / 2, vis.x + kSideMargin,
                                                 vis.right() - width - kSideMargin));
    double top = 0;
    if (atIsland)
        top = island ? island->frame.bottom() : vis.y;
    else
        top = screen.frame.y + screen.topBar();
    top = std::max(top, vis.y);
    return ScreenRect{x, top + kGap, width, height};
}

}  // namespace korvane
