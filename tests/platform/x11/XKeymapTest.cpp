/*
 * Builds small keyboard maps in memory and checks what resolveKeyGrab makes of them, so no X
 * server is needed. Tests start from usual(), alter a key or modifier row through the chained
 * MapBuilder calls, then pass the map with a keysym and modifier roles. A successful result is
 * compared by keycodes, modifier mask and lock variants; the other tests cover maps that give no
 * grab or are cut short.
 */
#include "platform/x11/XKeymap.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr uint32_t kSpace = 0x20, kP = 0x70, kUpperP = 0x50;
constexpr uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kAltL = 0xffe9, kMetaL = 0xffe7,
                   kNumLock = 0xff7f, kCapsLock = 0xffe5;
// Row n of the modifier map has the bit 1 << n, so Mod1, on row 3, is 8.
constexpr uint16_t kShift = 1, kLock = 2, kControl = 4, kMod1 = 8, kMod2 = 16, kMod3 = 32,
                   kMod4 = 64;

// A made-up map, two keysyms per keycode from 8; `rows` puts one key on each modifier row.
struct MapBuilder {
    // Holds 200 zeroed keysyms, enough for keycodes 8 to 107, and eight modifier rows with one
    // keycode each.
    XKeymap map{8, 2, std::vector<uint32_t>(2 * 100, 0), 1, std::vector<uint8_t>(8, 0)};
    // Overwrites both keysyms, so leaving out `shifted` clears the old one. Keycode 65 writes
    // entries 114 and 115. Nothing checks the range: keycodes must stay within 8 to 107.
    MapBuilder& key(uint8_t keycode, uint32_t unshifted, uint32_t shifted = 0) {
        map.keysyms[(keycode - 8) * 2] = unshifted;
        map.keysyms[(keycode - 8) * 2 + 1] = shifted;
        return *this;
    }
    // A row has room for one keycode, so a second call replaces the first, and keycode 0 empties
    // the row.
    MapBuilder& modifier(int row, uint8_t keycode) {
        map.modifierKeycodes[row] = keycode;
        return *this;
    }
};

// Control on 37, Shift on 50, Caps Lock on 66, Alt on Mod1, Num Lock on Mod2, as most maps are.
MapBuilder usual() {
    MapBuilder b;
    b.key(65, kSpace).key(33, kP, kUpperP).key(37, kControlL).key(50, kShiftL).key(66, kCapsLock);
    b.key(64, kAltL, kMetaL).key(77, kNumLock);
    b.modifier(0, 50).modifier(1, 66).modifier(2, 37).modifier(3, 64).modifier(4, 77);
    return b;
}

TEST(XKeymap, ResolvesRolesToTheRowsThatCarryThemWithEveryLockVariant) {
    struct Case {
        const char* name;
        MapBuilder builder;
        uint32_t keysym;
        HotKey::Modifiers roles;
        std::vector<uint8_t> keycodes;
        uint16_t modifiers;
        // Compared as a vector, so order counts: plain, Caps Lock, Num Lock, then both.
        std::vector<uint16_t> variants;
    };
    // Control 4 and Mod1 8 make 12, so the usual variants are 12, 14, 28 and 30. With Alt on Mod3
    // and Num Lock on Mod1 they become 36, 38, 44 and 46.
    const uint16_t ca = kControl | kMod1;
    std::vector<Case> cases = {
        {"usual map",
         usual(),
         kSpace,
         HotKey::kControl | HotKey::kAlt,
         {65},
         ca,
         {ca, ca | kLock, ca | kMod2, ca | kLock | kMod2}},
        {"p by its unshifted keysym",
         usual(),
         kP,
         HotKey::kControl | HotKey::kAlt,
         {33},
         ca,
         {ca, ca | kLock, ca | kMod2, ca | kLock | kMod2}},
        {"shift role",
         usual(),
         kSpace,
         HotKey::kControl | HotKey::kShift,
         {65},
         kControl | kShift,
         {kControl | kShift, kControl | kShift | kLock, kControl | kShift | kMod2,
          kControl | kShift | kLock | kMod2}},
        {"alt and num lock moved",
         usual().modifier(3, 0).modifier(4, 0).modifier(5, 64).modifier(6, 77),
         kSpace,
         HotKey::kControl | HotKey::kAlt,
         {65},
         kControl | kMod3,
         {kControl | kMod3, kControl | kMod3 | kLock, kControl | kMod3 | kMod4,
          kControl | kMod3 | kLock | kMod4}},
        {"only a meta key",
         usual().key(64, kMetaL),
         kSpace,
         HotKey::kControl | HotKey::kAlt,
         {65},
         ca,
         {ca, ca | kLock, ca | kMod2, ca | kLock | kMod2}},
        {"no num lock",
         usual().modifier(4, 0),
         kSpace,
         HotKey::kControl | HotKey::kAlt,
         {65},
         ca,
         {ca, ca | kLock}},
        {"num lock on the alt row",
         usual().modifier(4, 0).modifier(3, 77).modifier(5, 64),
         kSpace,
         HotKey::kControl | HotKey::kAlt,
         {65},
         kControl | kMod3,
         {kControl | kMod3, kControl | kMod3 | kLock, kControl | kMod3 | kMod1,
          kControl | kMod3 | kLock | kMod1}},
        {"the keysym on two keys",
         usual().key(90, kSpace),
         kSpace,
         HotKey::kControl,
         {65, 90},
         kControl,
         {kControl, kControl | kLock, kControl | kMod2, kControl | kLock | kMod2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grab = resolveKeyGrab(c.builder.map, c.keysym, c.roles);
        // Must come before the dereferences below; a failure here leaves the test, so later rows
        // don't run.
        ASSERT_TRUE(grab);
        EXPECT_EQ(grab->keycodes, c.keycodes);
        EXPECT_EQ(grab->modifiers, c.modifiers);
        EXPECT_EQ(grab->variants, c.variants);
    }
}

TEST(XKeymap, NothingToGrabWithoutTheKeyOrAnAltModifier) {
    // Clearing keycode 65 removes the map's only space key.
    EXPECT_FALSE(resolveKeyGrab(usual().key(65, 0).map, kSpace, HotKey::kControl));
    // Alt keys on the keyboard but on no modifier row.
    EXPECT_FALSE(
        resolveKeyGrab(usual().modifier(3, 0).map, kSpace, HotKey::kControl | HotKey::kAlt));
    // Shift needs no lookup, so the same map still serves Ctrl+Shift.
    EXPECT_TRUE(
        resolveKeyGrab(usual().modifier(3, 0).map, kSpace, HotKey::kControl | HotKey::kShift));
    EXPECT_FALSE(resolveKeyGrab(XKeymap{}, kSpace, HotKey::kControl));
}

TEST(XKeymap, IgnoresModifierKeycodesOutsideTheMap) {
    MapBuilder b = usual();
    b.map.keysyms.resize(2 * 60);  // keycodes 8..67: Alt (64) stays, Num Lock (77) is cut off
    const auto grab = resolveKeyGrab(b.map, kSpace, HotKey::kControl | HotKey::kAlt);
    ASSERT_TRUE(grab);
    // Num Lock's row still names keycode 77, but its entry would be 138 and only 120 remain. It
    // adds no bit, which leaves the plain and Caps Lock variants.
    EXPECT_EQ(grab->variants.size(), 2u);
}

}  // namespace
}  // namespace korvane
