#pragma once
// The header's settings menu: the gear (an eye with a slash in presentation mode) and its
// entries, each bound both ways to a model setting. Entries are built once; `refresh` sets
// their ticks and enabled states in place, so an open menu stays open and only a user's
// choice writes the model. `ShortcutChoices` is the hot-key choice, shared with the footer's
// menu for an unavailable combination. Owned by its parent widget; main thread only.

#include <QString>
#include <array>
#include <map>
#include <memory>
#include <string_view>

#include "app/model/IslandStyle.h"
#include "app/model/PanelShortcut.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QWidget;

namespace korvane {

class MenuButton;
class PanelModel;

// The menu titles of the model's choices.
QString styleTitle(IslandStyle style);
QString shortcutTitle(PanelShortcut shortcut);
QString thresholdTitle(int percent);
inline constexpr std::array<int, 5> kThresholdChoices = {0, 10, 20, 30, 50};

// The three combinations as one exclusive group added to `menu`.
class ShortcutChoices {
  public:
    ShortcutChoices(QMenu* menu, PanelModel& model, std::string_view namePrefix);
    void refresh(PanelShortcut current);
    QAction* action(PanelShortcut shortcut) const;

  private:
    std::array<QAction*, 3> m_actions{};
};

class SettingsMenu {
  public:
    SettingsMenu(PanelModel& model, QWidget* parent);
    ~SettingsMenu();
    SettingsMenu(const SettingsMenu&) = delete;
    SettingsMenu& operator=(const SettingsMenu&) = delete;

    MenuButton* button() const { return m_button; }
    void refresh();

  private:
    PanelModel& m_model;
    MenuButton* m_button;
    QLabel* m_face;
    QAction* m_presentation;
    QAction* m_island;
    QMenu* m_styles;
    std::map<IslandStyle, QAction*> m_styleActions;
    std::unique_ptr<ShortcutChoices> m_shortcuts;
    QAction* m_pointerScreen;
    std::map<int, QAction*> m_thresholds;
    bool m_presenting = false;
};

}  // namespace korvane
