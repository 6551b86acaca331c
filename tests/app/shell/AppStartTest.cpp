/*
 * Checks how appStart decides from a Wayland display name and a platform name whether to force xcb
 * and whether an X server is needed; in these rows an empty string gives the same result as null.
 */
#include "app/shell/AppStart.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AppStart, WaylandRunsThroughXWaylandUnlessAPlatformIsChosen) {
    struct Row {
        const char* name;
        const char* wayland;
        const char* platform;
        AppStart start;
    };
    // forceXcb needs a Wayland name and no platform: wayland-0 with null gives true, wayland-0
    // with wayland gives false. needsX11 follows the platform that ends up in use, so it is false
    // just for wayland and offscreen.
    const Row rows[] = {
        {"plain X11", nullptr, nullptr, {.forceXcb = false, .needsX11 = true, .wayland = false}},
        {"Wayland, no platform",
         "wayland-0",
         nullptr,
         {.forceXcb = true, .needsX11 = true, .wayland = true}},
        {"Wayland, empty platform",
         "wayland-0",
         "",
         {.forceXcb = true, .needsX11 = true, .wayland = true}},
        {"Wayland, native platform kept",
         "wayland-0",
         "wayland",
         {.forceXcb = false, .needsX11 = false, .wayland = true}},
        {"offscreen needs no X",
         nullptr,
         "offscreen",
         {.forceXcb = false, .needsX11 = false, .wayland = false}},
        {"xcb chosen", nullptr, "xcb", {.forceXcb = false, .needsX11 = true, .wayland = false}},
        {"empty Wayland name is none",
         "",
         nullptr,
         {.forceXcb = false, .needsX11 = true, .wayland = false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(appStart(row.wayland, row.platform), row.start);
    }
}

}  // namespace
}  // namespace korvane
