#pragma once
// HotKey on an X server through xcb: a passive grab of the key on the root window, taken with
// the four Caps Lock / Num Lock variants of the mask so either lock leaves it working. Another
// client holding any variant (BadAccess) means none is kept. A keyboard map change re-takes
// the combination on the keys that now carry the keysym.
//
// Owns its own connection; the caller polls `fd()` and calls `dispatch()` (see HotKey). Main
// thread only. Not copyable.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKey.h"
#include "platform/x11/KeyRepeat.h"
#include "platform/x11/XKeymap.h"

struct xcb_connection_t;

namespace korvane {

// Why no X connection is tried: only a Wayland session with no X display at all.
enum class DisplayKind : uint8_t { x11, wayland, none };
DisplayKind displayKind(const char* display, const char* waylandDisplay);

class XcbHotKey final : public HotKey {
  public:
    // Connects to `display` (e.g. ":3"); an empty name means $DISPLAY. With no display name
    // and WAYLAND_DISPLAY set, nothing is tried and every grab reports `wayland`.
    explicit XcbHotKey(const std::string& display = {});
    ~XcbHotKey() override;
    XcbHotKey(const XcbHotKey&) = delete;
    XcbHotKey& operator=(const XcbHotKey&) = delete;

    Status grab(uint32_t keysym, Modifiers modifiers, Action onPressed) override;
    void release() override;
    Status status() const override { return m_status; }
    int fd() const override;
    void dispatch() override;

  private:
    struct Held {
        uint8_t keycode;
        uint16_t mask;
    };

    bool connected() const;
    bool readKeymap();
    // Takes every variant of the wanted combination or none; sets m_status.
    void take();
    void ungrabAll();

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    Status m_unconnected = Status::failed;  // what a grab reports without a connection
    Status m_status = Status::none;

    std::optional<uint32_t> m_keysym;  // the wanted combination, while one is wanted
    Modifiers m_modifiers = 0;
    Action m_onPressed;

    XKeymap m_keymap;
    std::vector<Held> m_held;
    std::vector<uint8_t> m_keycodes;
    KeyRepeat m_repeat;
};

}  // namespace korvane
