// Island and panel frames on several screen layouts, in top-down desktop pixels.
#include <gtest/gtest.h>

#include <optional>

#include "app/model/PanelLayout.h"
#include "support/ScreenRectPrinter.h"

namespace korvane {

namespace {

// A screen with a top bar of `bar` pixels and a dock of `dock` pixels at the bottom.
ScreenArea screen(double x, double y, double width, double height, double bar, double dock = 0) {
    // The bar and the dock shorten the visible area, not the frame: screen(0, 0, 1920, 1080, 32,
    // 48) has a visible area that starts at y 32 and is 1080 - 32 - 48 = 1000 high. A dock at the
    // side can't be made this way, so rows with one write out both rectangles.
    return {{x, y, width, height}, {x, y + bar, width, height - bar - dock}};
}

TEST(PanelLayout, IslandAndPanelFramesOnScreenLayouts) {
    struct Row {
        const char* name;
        ScreenArea screen;
        IslandSize size;
        // Positions come out as whole pixels, which allows exact comparison: 939.5 on the
        // 1921-wide screen becomes 940, and -661.5 left of the primary becomes -662.
        ScreenRect island;
        ScreenRect panel;  // hanging below the island
    };
    // In the first row the island is centred at (1920 - 42) / 2 = 939 and the panel shares its
    // centre: 939 + 21 - 206 = 754, with its top 6 below the island at 32 + 24 + 6 = 62. On the
    // tiny screen the panel's width of 10 - 16 is clamped to 0, and x ends at 10 - 8 = 2 because
    // the far edge wins over the near one at 8.
    const Row rows[] = {
        {"large screen: full size under the island",
         screen(0, 0, 1920, 1080, 32, 48),
         {42, 24},
         {939, 32, 42, 24},
         {754, 62, 412, 492}},
        {"visible area of 300 x 400",
         screen(0, 0, 300, 432, 32),
         {42, 24},
         {129, 32, 42, 24},
         {8, 62, 284, 368}},
        {"second screen to the right",
         screen(1920, 0, 1280, 1024, 27),
         {60, 24},
         {2530, 27, 60, 24},
         {2354, 57, 412, 492}},
        {"screen above and left of the primary",
         screen(-1280, -1024, 1280, 1024, 0),
         {42, 24},
         {-661, -1024, 42, 24},
         {-846, -994, 412, 492}},
        {"half pixels round away from zero",
         screen(0, 0, 1921, 1080, 32),
         {42, 24},
         {940, 32, 42, 24},
         {755, 62, 412, 492}},
        {"negative half pixels round away from zero",
         screen(-1281, 0, 1281, 1080, 0),
         {42, 24},
         {-662, 0, 42, 24},
         {-847, 30, 412, 492}},
        {"no top bar: the island sits at the screen's top",
         screen(0, 0, 800, 600, 0),
         {42, 24},
         {379, 0, 42, 24},
         {194, 30, 412, 492}},
        {"tiny screen: sizes clamped to zero, never negative",
         screen(0, 0, 10, 20, 0),
         {42, 24},
         {-32, 0, 42, 24},
         {2, 30, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const IslandPlacement island = PanelLayout::island(row.screen, row.size);
        EXPECT_EQ(island.frame, row.island);
        EXPECT_EQ(island.side, 0);
        const ScreenRect panel = PanelLayout::panel(row.screen, island, PanelAnchor::island);
        EXPECT_EQ(panel, row.panel);
        EXPECT_GE(panel.width, 0);
        EXPECT_GE(panel.height, 0);
    }
}

TEST(PanelLayout, PanelAnchorsAndEdgeClamps) {
    const ScreenArea wide = screen(0, 0, 1920, 1080, 32);
    // The dock takes 64 from the left, so the panel's near limit is 64 + 8 = 72 and not 8.
    const ScreenArea leftDock = {{0, 0, 1920, 1080}, {64, 32, 1856, 1048}};
    struct Row {
        const char* name;
        ScreenArea screen;
        std::optional<IslandPlacement> island;
        PanelAnchor anchor;
        ScreenRect panel;
    };
    // In the first row centring under the island gives 1880 + 21 - 206 = 1695, past the limit of
    // 1920 - 8 - 412 = 1500. In the last the island ends at 10, above the visible top, so the
    // panel hangs from 32 + 6 = 38 and not from 10 + 6 = 16.
    const Row rows[] = {
        {"near the right edge: kept 8 inside",
         wide,
         IslandPlacement{{1880, 32, 42, 24}, 0},
         PanelAnchor::island,
         {1500, 62, 412, 492}},
        {"near the left edge of a left dock: kept 8 inside it",
         leftDock,
         IslandPlacement{{40, 32, 42, 24}, 0},
         PanelAnchor::island,
         {72, 62, 412, 492}},
        {"no island: centred, hanging below the visible top",
         wide,
         std::nullopt,
         PanelAnchor::island,
         {754, 38, 412, 492}},
        {"below the top bar, whatever the island",
         wide,
         IslandPlacement{{0, 300, 42, 24}, 0},
         PanelAnchor::topBar,
         {754, 38, 412, 492}},
        {"an island above the visible area still hangs from its top",
         wide,
         IslandPlacement{{939, 0, 42, 10}, 0},
         PanelAnchor::island,
         {754, 38, 412, 492}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PanelLayout::panel(row.screen, row.island, row.anchor), row.panel);
    }
}

TEST(PanelLayout, IslandKeptInsideTheVisibleArea) {
    // Centred on the whole frame, then pushed right of a left dock and left of the far edge;
    // where the two cross, the far edge wins.
    struct Row {
        const char* name;
        ScreenArea screen;
        double x;
    };
    // The centred x is 79 on the 200-wide screens: the left dock lifts it to 120, the right dock
    // holds it to 90 - 42 = 48. In the last row 29 is lifted to 70 and then cut to 100 - 42 = 58,
    // so the order of the two clamps matters.
    const Row rows[] = {
        {"pushed right of a wide left dock", {{0, 0, 200, 500}, {120, 0, 80, 500}}, 120},
        {"pushed left of a right dock", {{0, 0, 200, 500}, {0, 0, 90, 500}}, 48},
        {"both edges crossed: the far edge wins", {{0, 0, 100, 500}, {70, 0, 30, 500}}, 58},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PanelLayout::island(row.screen, {42, 24}).frame.x, row.x);
    }
}

}  // namespace
}  // namespace korvane
