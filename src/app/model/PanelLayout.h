#pragma once
// Where the island capsule and the panel stand on a screen. The placement rules are stated
// for bottom-up frames (origin at the bottom left, a top edge is a maximum y); this file is
// the one place they are turned into the top-down frames of the desktop: a "maximum y" is
// a top edge `y`, "lowered to at most the visible top" is "raised to at least `y`", and a
// window hanging below an anchor starts at the anchor's bottom plus the gap.
//
// Sizes never go negative: a screen smaller than the margins gives an empty panel.
// Pure functions; any thread.

#include <optional>

#include "app/model/IslandIndicator.h"
#include "app/model/IslandStyle.h"
#include "core/ScreenRect.h"

namespace korvane {

// A screen's whole frame and the part free of panels and docks.
struct ScreenArea {
    ScreenRect frame;
    ScreenRect available;
    bool operator==(const ScreenArea&) const = default;

    // The top panel's thickness, as the window manager reserves it.
    double topBar() const;
};

// Whether the panel hangs below the island (or, without one, the top of the visible area)
// or below the top bar.
enum class PanelAnchor { island, topBar };

struct PanelLayout {
    static constexpr double kMaxWidth = 412;
    static constexpr double kMaxHeight = 492;
    static constexpr double kSideMargin = 8;  // kept free left and right, in the visible area
    static constexpr double kGap = 6;         // between the anchor and the panel's top

    // The capsule centred under the top bar at the activity's size, kept inside the
    // visible area. No notch on this platform, so no wings.
    static IslandPlacement island(const ScreenArea& screen, IslandSize size);
    // The panel's frame: at most 412 × 492, 16 narrower and 32 lower than the visible area,
    // centred under its anchor and kept 8 inside the visible area's sides.
    static ScreenRect panel(const ScreenArea& screen, const std::optional<IslandPlacement>& island,
                            PanelAnchor anchor);
};

}  // namespace korvane
