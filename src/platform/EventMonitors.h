#pragma once
// The app's two event monitors. Global: a mouse button pressed anywhere outside the app's
// own windows and popups (the implementation drops presses inside them; none on Wayland).
// Local: every click, key press and scroll wheel of the app's own windows, before the
// widgets see it; the handler passes it on or swallows it.
//
// Key events carry what the handler needs on any keyboard layout: the key's role, its
// position for the letter shortcuts (the same key on a Cyrillic layout), its text, the
// modifiers and what has the text focus.
//
// Ownership: the shell owns the implementation; callers borrow it. Thread: main thread only;
// the handlers run there.

#include <cstdint>
#include <functional>
#include <string>

#include "core/ScreenRect.h"

namespace korvane {

// The keys the panel handles; every other key is `other`.
enum class Key { other, escape, returnKey, keypadEnter, up, down, space };

// Layout-independent positions of the letter keys used with Ctrl (a US layout's letters).
enum class KeyPosition { other, a, c, f, v, x, z };

// Held modifiers, as a bit set; Caps Lock and Num Lock are not among them.
namespace Modifier {
inline constexpr uint8_t shift = 1;
inline constexpr uint8_t control = 2;
inline constexpr uint8_t alt = 4;
inline constexpr uint8_t meta = 8;
}  // namespace Modifier

// What holds the keyboard focus in the window: no text field, a text field, or a text field
// whose input method is composing.
enum class TextFocus { none, text, composing };

struct KeyEvent {
    Key key = Key::other;
    KeyPosition position = KeyPosition::other;
    uint8_t modifiers = 0;
    std::string text;  // the key's characters without modifiers applied
    TextFocus focus = TextFocus::none;
};

// Which of the app's windows an event belongs to.
enum class EventTarget { panel, island, other };

struct LocalEvent {
    enum class Kind { press, key, scroll };
    Kind kind = Kind::press;
    EventTarget target = EventTarget::panel;
    KeyEvent key;  // for `key` only
};

enum class EventDisposition { pass, swallow };

class EventMonitors {
  public:
    using GlobalPress = std::function<void(ScreenPoint at)>;
    using Local = std::function<EventDisposition(const LocalEvent& event)>;

    virtual ~EventMonitors() = default;
    // An empty function removes the monitor.
    virtual void setGlobalPress(GlobalPress pressed) = 0;
    virtual void setLocal(Local handler) = 0;
};

}  // namespace korvane
