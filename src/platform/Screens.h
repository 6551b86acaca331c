#pragma once
// The screens of the desktop and the pointer over them, in top-down desktop pixels. The
// Qt implementation reads each screen's geometry and available geometry (the top bar's
// thickness is the difference of their tops) and reports screen changes and wake-ups.
//
// Ownership: the shell owns the implementation; callers borrow it. Thread: main thread only;
// the change callback runs there.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ScreenRect.h"

namespace korvane {

struct Screen {
    uint32_t number = 0;   // stable while the screen stays connected
    ScreenRect frame;      // the whole screen
    ScreenRect available;  // without the top bar, docks and panels
    bool operator==(const Screen&) const = default;
};

class Screens {
  public:
    virtual ~Screens() = default;
    // In the system's order, the primary screen first; empty without a display.
    virtual std::vector<Screen> screens() const = 0;
    virtual ScreenPoint pointer() const = 0;
    // Called after a screen was added, removed, moved, resized or made primary, and after
    // the machine woke; an empty function stops the calls.
    virtual void setOnChanged(std::function<void()> changed) = 0;
};

}  // namespace korvane
