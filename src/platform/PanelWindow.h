#pragma once
// One of the app's floating windows (the panel or the island): frameless, above other
// windows, on every desktop, out of the taskbar and pager, shown without activating the app.
// The implementation sets those properties itself; this port only places, shows and hides.
//
// Ownership: the shell owns the implementation; callers borrow it. Thread: main thread only.

#include "core/ScreenRect.h"

namespace korvane {

// Whether showing a window also gives it the keyboard focus.
enum class WindowFocus { keep, take };

class PanelWindow {
  public:
    virtual ~PanelWindow() = default;
    virtual bool visible() const = 0;
    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect& frame) = 0;
    // Raises the window without activating the app; `take` makes it the focused window.
    virtual void show(WindowFocus focus) = 0;
    virtual void hide() = 0;
};

}  // namespace korvane
