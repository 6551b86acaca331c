#pragma once
// The app's item in the desktop's notification area (the tray): an icon with a short title
// drawn into it as a badge (" 3", " !"), a tooltip, a click that toggles the panel and a
// context menu ("Открыть панель", "Завершить Korvane") for hosts that never send a click.
// Without a tray host there is no item: the calls still keep their values and nothing shows.
//
// Ownership: the shell owns the implementation; callers borrow it. Thread: main thread only;
// the actions run there.

#include <functional>
#include <string>

namespace korvane {

class StatusItem {
  public:
    struct Actions {
        std::function<void()> toggle;  // a click on the item
        std::function<void()> open;    // "Открыть панель"
        std::function<void()> quit;    // "Завершить Korvane"
    };

    virtual ~StatusItem() = default;
    virtual void setActions(Actions actions) = 0;
    virtual const std::string& title() const = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual const std::string& toolTip() const = 0;
    virtual void setToolTip(const std::string& toolTip) = 0;
    // Puts the item in the tray (once a host is there).
    virtual void show() = 0;
    virtual void hide() = 0;
};

}  // namespace korvane
