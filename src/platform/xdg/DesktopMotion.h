#pragma once
// Whether the desktop asks applications to reduce motion: GNOME's `enable-animations` key of
// `org.gnome.desktop.interface` (also honoured by other GTK desktops) when that schema is
// installed with the key; anything else means full motion. Reads the setting once per call
// through GSettings, without waiting for a daemon. The shell hands the answer to the pixel
// workers' ticker. Main thread (GSettings is not thread-safe across backends).

#include <string>

namespace korvane {

enum class DesktopMotion { full, reduced };

// `schemaDir`: a folder of compiled schemas to read instead of the installed ones (tests).
DesktopMotion desktopMotion(const std::string& schemaDir = {});

}  // namespace korvane
