#pragma once
// The server's keyboard and modifier maps as plain values, and what a key grab needs of them:
// the keycodes that carry a keysym and the modifier bits of Control, Shift, Alt and Num Lock.
// Alt and Num Lock sit on whichever ModN row holds their keys, so they are looked up, never
// assumed. No X calls here, so the resolution is testable with a made-up map. Any thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/HotKey.h"

namespace korvane {

struct XKeymap {
    uint8_t minKeycode = 8;
    uint8_t keysymsPerKeycode = 0;
    // keysymsPerKeycode entries per keycode, from minKeycode on (GetKeyboardMapping's reply).
    std::vector<uint32_t> keysyms;
    // keycodesPerModifier entries for each of the 8 modifiers Shift, Lock, Control, Mod1..Mod5
    // (GetModifierMapping's reply); 0 is an unused slot.
    uint8_t keycodesPerModifier = 0;
    std::vector<uint8_t> modifierKeycodes;

    // Keycodes whose first group (unshifted or shifted) carries `keysym`, ascending.
    std::vector<uint8_t> keycodesFor(uint32_t keysym) const;
    // The mask of the modifier row holding a key of any of `keysyms`; 0 when none does.
    uint16_t modifierMaskOf(std::initializer_list<uint32_t> keysyms) const;
};

struct KeyGrab {
    std::vector<uint8_t> keycodes;
    uint16_t modifiers = 0;  // the server bits of the asked roles
    // The masks to grab: `modifiers` alone and with Lock, Num Lock and both; duplicates dropped
    // when the map has no Num Lock.
    std::vector<uint16_t> variants;
    bool operator==(const KeyGrab&) const = default;
};

// None when the keysym is on no key or Alt is asked for and no modifier carries it.
std::optional<KeyGrab> resolveKeyGrab(const XKeymap& map, uint32_t keysym,
                                      HotKey::Modifiers modifiers);

}  // namespace korvane
