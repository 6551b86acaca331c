#include "app/shell/AppStart.h"

#include <string_view>

namespace korvane {
namespace {

bool set(const char* value) {
    return value && *value;
}

}  // namespace

AppStart appStart(const char* waylandDisplay, const char* platform) {
    AppStart start;
    start.wayland = set(waylandDisplay);
    if (set(platform)) {
        // A platform chosen by the caller (offscreen, xcb, ...) stays; only xcb needs X here.
        start.needsX11 = std::string_view(platform).starts_with("xcb");
        return start;
    }
    start.forceXcb = start.wayland;
    return start;
}

}  // namespace korvane
