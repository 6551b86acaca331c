/*
 * Answers every question about a shortcut from one table row: `row` finds it by enumerator, and
 * the text, title, keysym and roles are read from it. `panelShortcut` goes the other way,
 * comparing the stored text with each row in turn. The returned views point at string literals, so
 * they stay valid for the whole run.
 */
#include "app/model/PanelShortcut.h"

namespace korvane {

namespace {

struct ShortcutRow {
    std::string_view raw;
    std::string_view title;
    uint32_t keysym;
    uint8_t roles;
};

// Values of <X11/keysymdef.h>, kept here so the model includes no X header.
constexpr uint32_t kKeysymSpace = 0x0020;
constexpr uint32_t kKeysymP = 0x0070;

const ShortcutRow& row(PanelShortcut shortcut) {
    static const std::array<ShortcutRow, 3> rows = {{
        {"space", "Ctrl+Alt+Space", kKeysymSpace, ModifierRole::control | ModifierRole::alt},
        {"p", "Ctrl+Alt+P", kKeysymP, ModifierRole::control | ModifierRole::alt},
        {"shiftSpace", "Ctrl+Shift+Space", kKeysymSpace,
         ModifierRole::control | ModifierRole::shift},
    }};
    // The enumerator's number is the index, so rows must follow the order of `PanelShortcut`:
    // `shiftSpace` is 2 and takes the third row. A new enumerator needs its row here and an entry
    // in `kAllShortcuts`.
    return rows[static_cast<size_t>(shortcut)];
}

}  // namespace

std::string_view rawValue(PanelShortcut shortcut) {
    return row(shortcut).raw;
}

std::optional<PanelShortcut> panelShortcut(std::string_view raw) {
    for (PanelShortcut shortcut : kAllShortcuts)
        if (row(shortcut).raw == raw) return shortcut;
    return std::nullopt;
}

std::string_view title(PanelShortcut shortcut) {
    return row(shortcut).title;
}

uint32_t keysym(PanelShortcut shortcut) {
    return row(shortcut).keysym;
}

uint8_t modifierRoles(PanelShortcut shortcut) {
    return row(shortcut).roles;
}

std::string shortcutToolTip(PanelShortcut shortcut, HotKey::Status status) {
    switch (status) {
        case HotKey::Status::active:
            return "Korvane  " + std::string(title(shortcut));
        case HotKey::Status::wayland:
            return "Korvane · Глобальные клавиши недоступны в Wayland.";
        // Named one by one with no default, so a compiler can warn when a new status is not
        // handled.
        case HotKey::Status::none:
        case HotKey::Status::taken:
        case HotKey::Status::failed:
            break;
    }
    return "Korvane · Выберите сочетание в настройках панели";
}

}  // namespace korvane
