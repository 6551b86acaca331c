/*
 * Builds the panel's settings menu once and afterwards only updates its check marks, enabled
 * states and button face. Choosing an entry calls a setter on the model, and refresh reads the
 * model's settings back into the actions, so the model holds the values and the menu only mirrors
 * them. The handlers listen to triggered, which setChecked doesn't emit, so a refresh can't write
 * settings back. Both the model and this object must stay alive while the menu can be used.
 */
#include "app/views/panel/SettingsMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>

#include "app/model/PanelModel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Labels.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"
#include "app/views/panel/MenuButton.h"

namespace korvane {

namespace {

QAction* toggle(QMenu* menu, const QString& title, const char* name) {
    QAction* action = menu->addAction(menuText(title));
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    return action;
}

// QMenu hides the tooltips of its actions by default; turning them on here lets a disabled entry
// explain itself.
QMenu* submenu(QMenu* menu, const QString& title, const char* name) {
    QMenu* sub = menu->addMenu(menuText(title));
    sub->setObjectName(QString::fromLatin1(name));
    sub->setToolTipsVisible(true);
    return sub;
}

// Adds one entry of a pick-one list. A QActionGroup is exclusive by default, so checking one entry
// unchecks the previous one.
QAction* choice(QMenu* menu, QActionGroup* group, const QString& title, const QString& name) {
    QAction* action = menu->addAction(menuText(title));
    action->setObjectName(name);
    action->setCheckable(true);
    group->addAction(action);
    return action;
}

}  // namespace

QString styleTitle(IslandStyle style) {
    switch (style) {
        case IslandStyle::standard:
            return QStringLiteral("Обычные края");
        case IslandStyle::narrow:
            return QStringLiteral("Узкие края");
        case IslandStyle::belowMenu:
            // Leaves the switch for the shared return below, which also covers a value outside the
            // enumerators.
            break;
    }
    return QStringLiteral("Под верхней панелью");
}

QString shortcutTitle(PanelShortcut shortcut) {
    return qs(title(shortcut));
}

// Zero stands for no warning and is worded as such; 20 becomes "20%".
QString thresholdTitle(int percent) {
    return percent == 0 ? QStringLiteral("Выключено") : QString::number(percent) + u'%';
}

// Fills a menu with one entry per shortcut and wires each to the model. The prefix goes in front
// of the object names, so the same list can appear in several menus with distinct names. The
// handlers keep a reference to the model, which must outlive the menu.
ShortcutChoices::ShortcutChoices(QMenu* menu, PanelModel& model, std::string_view namePrefix) {
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (size_t i = 0; i < kAllShortcuts.size(); ++i) {
        const PanelShortcut shortcut = kAllShortcuts[i];
        m_actions[i] = choice(menu, group, shortcutTitle(shortcut),
                              qs(namePrefix) + u'.' + qs(rawValue(shortcut)));
        // With the menu as context object, the connection goes away together with the menu. The
        // shortcut is captured by value because the loop variable ends with each pass.
        QObject::connect(m_actions[i], &QAction::triggered, menu,
                         [&model, shortcut] { model.setShortcut(shortcut); });
    }
}

void ShortcutChoices::refresh(PanelShortcut current) {
    for (size_t i = 0; i < kAllShortcuts.size(); ++i)
        m_actions[i]->setChecked(kAllShortcuts[i] == current);
}

// Uses the enumerator's numeric value as the index, while the constructor fills the array by
// position in kAllShortcuts. The two orders must therefore agree, and a new shortcut has to take
// the same place in both.
QAction* ShortcutChoices::action(PanelShortcut shortcut) const {
    return m_actions[static_cast<size_t>(shortcut)];
}

SettingsMenu::SettingsMenu(PanelModel& model, QWidget* parent) : m_model(model) {
    m_button = new MenuButton(parent);
    m_button->setObjectName(QStringLiteral("settingsMenu"));
    m_face = glyphLabel(Glyph::gearshape, 14, palette::quiet(), m_button);
    // The fixed size keeps the button from changing width when refresh swaps the glyph.
    m_face->setFixedSize(24, 26);
    m_button->addToFace(m_face);
    m_button->setLabel(QStringLiteral("Настройки панели"), QStringLiteral("Настройки панели"));
    QMenu* menu = m_button->menu();
    menu->setObjectName(QStringLiteral("settingsMenuEntries"));

    m_presentation = toggle(menu, QStringLiteral("Режим демонстрации экрана"), "presentationMode");
    QObject::connect(m_presentation, &QAction::triggered, menu,
                     [this](bool on) { m_model.setPresentationMode(on); });
    menu->addSeparator();

    m_island = toggle(menu, QStringLiteral("Остров у верхнего края"), "island");
    QObject::connect(m_island, &QAction::triggered, menu,
                     [this](bool on) { m_model.setIsland(on); });

    // The submenu is kept as a member because refresh enables it only while the island is on.
    m_styles = submenu(menu, QStringLiteral("Расположение"), "islandStyleMenu");
    auto* styles = new QActionGroup(m_styles);
    for (IslandStyle style : kAllIslandStyles) {
        QAction* action = choice(m_styles, styles, styleTitle(style),
                                 QStringLiteral("islandStyle.") + qs(rawValue(style)));
        // The disabled entries remain in the group, so a stored style among them still shows its
        // check mark.
        if (style != IslandStyle::belowMenu) {
            // The notch styles stay stored, but no screen here has a notch to shape them.
            action->setEnabled(false);
            action->setToolTip(QStringLiteral("Нет выреза экрана"));
        }
        QObject::connect(action, &QAction::triggered, m_styles,
                         [this, style] { m_model.setIslandStyle(style); });
        // Actions are kept by style so that refresh can compare each key with the stored setting.
        m_styleActions[style] = action;
    }

    QMenu* shortcuts = submenu(menu, QStringLiteral("Открыть панель"), "shortcutMenu");
    m_shortcuts = std::make_unique<ShortcutChoices>(shortcuts, m_model, "shortcut");

    m_pointerScreen =
        toggle(menu, QStringLiteral("По клавишам открывать на экране курсора"), "usePointerScreen");
    QObject::connect(m_pointerScreen, &QAction::triggered, menu,
                     [this](bool on) { m_model.setUsePointerScreen(on); });
    menu->addSeparator();

    QMenu* thresholds =
        submenu(menu, QStringLiteral("Предупреждать об остатке"), "quotaThresholdMenu");
    auto* thresholdGroup = new QActionGroup(thresholds);
    for (int percent : kThresholdChoices) {
        QAction* action = choice(thresholds, thresholdGroup, thresholdTitle(percent),
                                 QStringLiteral("quotaThreshold.%1").arg(percent));
        QObject::connect(action, &QAction::triggered, thresholds,
                         [this, percent] { m_model.setQuotaThreshold(percent); });
        m_thresholds[percent] = action;
    }
    refresh();
    // Storing the opposite of the current mode makes the next refresh see a change, so the glyph,
    // colour and label are set from the settings at least once, whichever mode the panel starts
    // in.
    m_presenting = !m_model.settings().presentationMode();
    refresh();
}

SettingsMenu::~SettingsMenu() = default;

void SettingsMenu::refresh() {
    const PanelSettings& settings = m_model.settings();
    const bool presenting = settings.presentationMode();
    // The face and label are rewritten only when the mode flips; the check marks below are cheap
    // and are set on every call.
    if (presenting != m_presenting) {
        m_presenting = presenting;
        m_face->setText(glyphText(presenting ? Glyph::eyeSlashFill : Glyph::gearshape));
        setForeground(m_face, presenting ? palette::violet() : palette::quiet());
        m_button->setLabel(QStringLiteral("Настройки панели"),
                           presenting
                               ? QStringLiteral("Демонстрация экрана включена · Настройки панели")
                               : QStringLiteral("Настройки панели"));
    }
    m_presentation->setChecked(presenting);
    m_island->setChecked(settings.island());
    m_styles->setEnabled(settings.island());
    // Each action is compared with the stored value, so exactly the matching one ends up checked.
    for (const auto& [style, action] : m_styleActions)
        action->setChecked(style == settings.islandStyle());
    m_shortcuts->refresh(settings.shortcut());
    m_pointerScreen->setChecked(settings.usePointerScreen());
    // A stored percentage that isn't among kThresholdChoices leaves every entry unchecked; the
    // setting itself isn't altered.
    for (const auto& [percent, action] : m_thresholds)
        action->setChecked(percent == settings.quotaThreshold());
}

}  // namespace korvane
