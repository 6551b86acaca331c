#pragma once
// One system-wide key combination that runs an action when pressed, whatever window has the
// keyboard. At most one combination is held at a time: `grab` drops the previous one before it
// takes the new one, so switching between two combinations never collides with itself.
//
// No thread of its own: the owner watches `fd()` in its event loop and calls `dispatch()` when it
// is readable; the action runs inside `dispatch()`. Main thread only. A held key that repeats
// runs the action once. Destruction releases the combination.

#include <cstdint>
#include <functional>

namespace korvane {

class HotKey {
  public:
    // Modifier roles held with the key, combined with `|`. Which server bit carries a role
    // (Alt in particular) is the implementation's business.
    using Modifiers = uint8_t;
    static constexpr Modifiers kControl = 1;
    static constexpr Modifiers kAlt = 2;
    static constexpr Modifiers kShift = 4;

    enum class Status : uint8_t {
        none,     // nothing asked for, or released
        active,   // the combination is held and reported
        taken,    // another client holds (part of) the combination: nothing is held
        wayland,  // a Wayland session without an X display: global keys cannot be had
        failed,   // no display, a lost connection, or the key is not on the keyboard
    };

    using Action = std::function<void()>;

    virtual ~HotKey() = default;

    // Releases any previous combination, then takes `keysym` (an X keysym) with exactly the
    // `modifiers`, whatever the state of Caps Lock and Num Lock. Every variant or none.
    virtual Status grab(uint32_t keysym, Modifiers modifiers, Action onPressed) = 0;
    virtual void release() = 0;
    // May change inside `dispatch()` (a keyboard map change re-takes the combination).
    virtual Status status() const = 0;

    // The descriptor to watch for reading; -1 when there is none.
    virtual int fd() const = 0;
    // Handles everything that has arrived, without blocking.
    virtual void dispatch() = 0;
};

}  // namespace korvane
