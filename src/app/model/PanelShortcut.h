#pragma once
// The global hot-key choices and what the X key grab needs of each: the keysym of the key and
// the modifier roles (Control, Alt, Shift). The roles are mapped to the server's modifier
// bits by the hot-key code, since which ModN bit carries Alt depends on the keyboard map.
// Plain values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HotKey.h"

namespace korvane {

enum class PanelShortcut { space, p, shiftSpace };

// Modifier roles as bits, combined with `|`.
enum class ModifierRole : uint8_t { control = 1, alt = 2, shift = 4 };
inline constexpr uint8_t operator|(ModifierRole a, ModifierRole b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

inline constexpr std::array<PanelShortcut, 3> kAllShortcuts = {
    PanelShortcut::space, PanelShortcut::p, PanelShortcut::shiftSpace};

// "space", "p", "shiftSpace".
std::string_view rawValue(PanelShortcut shortcut);
// Exactly the three raw values; any other text (also "P" or "Space") gives none.
std::optional<PanelShortcut> panelShortcut(std::string_view raw);
// "Ctrl+Alt+Space", "Ctrl+Alt+P", "Ctrl+Shift+Space".
std::string_view title(PanelShortcut shortcut);
// X keysym of the key: XK_space (0x20) or XK_p (0x70).
uint32_t keysym(PanelShortcut shortcut);
// The ModifierRole bits held with the key.
uint8_t modifierRoles(PanelShortcut shortcut);

// The tray item's tooltip for the grab's outcome: "Korvane  Ctrl+Alt+Space" while it is held;
// on Wayland the note that global keys cannot be had; otherwise the ask to choose another.
std::string shortcutToolTip(PanelShortcut shortcut, HotKey::Status status);

}  // namespace korvane
