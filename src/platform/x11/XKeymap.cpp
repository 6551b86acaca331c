/*
 * Turns a keysym and a set of modifier roles into the keycodes and masks to grab, using only the
 * maps passed in. resolveKeyGrab first finds the keys, then the modifier bits, and returns nothing
 * as soon as a required part is missing. Control and Shift have fixed bits, while Alt and Num Lock
 * are searched for in the modifier rows.
 */
#include "platform/x11/XKeymap.h"

#include <algorithm>

namespace korvane {

namespace {

// Core protocol modifier bits and the keysyms the lookups need.
constexpr uint16_t kShiftMask = 1 << 0;
constexpr uint16_t kLockMask = 1 << 1;
constexpr uint16_t kControlMask = 1 << 2;
constexpr uint32_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr uint32_t kNumLock = 0xff7f;

}  // namespace

std::vector<uint8_t> XKeymap::keycodesFor(uint32_t keysym) const {
    std::vector<uint8_t> found;
    if (keysymsPerKeycode == 0) return found;
    const size_t count = keysyms.size() / keysymsPerKeycode;
    const size_t columns = std::min<size_t>(keysymsPerKeycode, 2);
    // The sum is a size_t, so the 255 check ends the loop before the cast to uint8_t could wrap.
    for (size_t i = 0; i < count && minKeycode + i <= 255; ++i) {
        for (size_t c = 0; c < columns; ++c) {
            if (keysyms[i * keysymsPerKeycode + c] == keysym) {
                found.push_back(static_cast<uint8_t>(minKeycode + i));
                // A key matching in both columns is listed once; a second entry would be grabbed
                // twice.
                break;
            }
        }
    }
    return found;
}

uint16_t XKeymap::modifierMaskOf(std::initializer_list<uint32_t> wanted) const {
    if (keycodesPerModifier == 0) return 0;
    const size_t rows = std::min<size_t>(8, modifierKeycodes.size() / keycodesPerModifier);
    for (size_t row = 0; row < rows; ++row) {
        for (size_t k = 0; k < keycodesPerModifier; ++k) {
            const uint8_t keycode = modifierKeycodes[row * keycodesPerModifier + k];
            // A keycode below minKeycode would make the subtraction below negative and the index
            // huge.
            if (keycode == 0 || keycode < minKeycode || keysymsPerKeycode == 0) continue;
            const size_t base = size_t(keycode - minKeycode) * keysymsPerKeycode;
            // Skips a keycode whose columns would run past the end of the keysym table.
            if (base + keysymsPerKeycode > keysyms.size()) continue;
            // Unlike keycodesFor, this looks at all columns of the key. A match in row 3 returns 1
            // << 3 = 8, the Mod1 bit.
            for (size_t c = 0; c < keysymsPerKeycode; ++c) {
                if (std::find(wanted.begin(), wanted.end(), keysyms[base + c]) != wanted.end())
                    return static_cast<uint16_t>(1u << row);
            }
        }
    }
    return 0;
}

std::optional<KeyGrab> resolveKeyGrab(const XKeymap& map, uint32_t keysym,
                                      HotKey::Modifiers modifiers) {
    KeyGrab grab;
    grab.keycodes = map.keycodesFor(keysym);
    if (grab.keycodes.empty()) return std::nullopt;
    if (modifiers & HotKey::kControl) grab.modifiers |= kControlMask;
    if (modifiers & HotKey::kShift) grab.modifiers |= kShiftMask;
    if (modifiers & HotKey::kAlt) {
        uint16_t alt = map.modifierMaskOf({kAltL, kAltR});
        // Meta keys stand in only when no row holds an Alt key.
        if (alt == 0) alt = map.modifierMaskOf({kMetaL, kMetaR});
        if (alt == 0) return std::nullopt;
        grab.modifiers |= alt;
    }
    uint16_t numLock = map.modifierMaskOf({kNumLock});
    // A Num Lock sharing a bit with an asked modifier would make a variant equal to a different
    // combination; leave it out then.
    if (numLock & (grab.modifiers | kLockMask)) numLock = 0;
    // For Control (4) with Num Lock on bit 16 the masks are 4, 6, 20 and 22; with numLock at 0
    // only 4 and 6 remain.
    for (uint16_t extra : {uint16_t(0), kLockMask, numLock, uint16_t(kLockMask | numLock)}) {
        const uint16_t mask = grab.modifiers | extra;
        if (std::find(grab.variants.begin(), grab.variants.end(), mask) == grab.variants.end())
            grab.variants.push_back(mask);
    }
    return grab;
}

}  // namespace korvane
