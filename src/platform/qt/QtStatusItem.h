#pragma once
// StatusItem on QSystemTrayIcon: a StatusNotifierItem where a watcher reports a host, else an
// XEmbed icon (Qt picks once, when the item is first shown). The title is drawn as a badge
// into the icon, since neither protocol shows text beside it; the tooltip is set as given.
// A left click toggles; the context menu holds "Открыть панель" and "Завершить Korvane".
//
// Construct after the QApplication, on the main thread; owns the icon and its menu.

#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>

#include "platform/StatusItem.h"

namespace korvane {

class QtStatusItem final : public StatusItem {
  public:
    QtStatusItem();
    ~QtStatusItem() override;
    QtStatusItem(const QtStatusItem&) = delete;
    QtStatusItem& operator=(const QtStatusItem&) = delete;

    void setActions(Actions actions) override;
    const std::string& title() const override { return m_title; }
    void setTitle(const std::string& title) override;
    const std::string& toolTip() const override { return m_toolTip; }
    void setToolTip(const std::string& toolTip) override;
    void show() override;
    void hide() override;

    // The icon for a title, at `side` pixels: a waveform, with the title's text as a badge.
    static QImage iconImage(const std::string& title, int side);

  private:
    Actions m_actions;
    std::string m_title;
    std::string m_toolTip;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

}  // namespace korvane
