#pragma once
// How the tray app starts on the session it finds: from $DISPLAY, $WAYLAND_DISPLAY and
// $QT_QPA_PLATFORM. A Wayland session without a chosen platform runs on X11 through XWayland
// (the windows and the hot key need X), and a Wayland session has no global keys. Pure; any
// thread.

namespace korvane {

struct AppStart {
    bool forceXcb = false;  // set QT_QPA_PLATFORM=xcb before Qt starts
    bool needsX11 = true;   // an X display must be reachable, else the app leaves at once
    bool wayland = false;   // a Wayland session: no global hot key
    bool operator==(const AppStart&) const = default;
};

// $WAYLAND_DISPLAY and $QT_QPA_PLATFORM; null and empty values count as unset.
AppStart appStart(const char* waylandDisplay, const char* platform);

}  // namespace korvane
