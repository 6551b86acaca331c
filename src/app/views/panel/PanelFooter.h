#pragma once
// The panel's footer: exactly one of a notice, the review hint, the status line, or the
// controls (the filter menu and archive button on the sessions tab, else the version; the
// hot-key text, or the menu to choose another combination when it cannot be had; refresh; and
// the "…" menu with quit). Every page is built once and `refresh` picks the page and updates
// it in place. The model outlives the footer; owned by its parent widget; main thread only.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QStackedWidget;

namespace korvane {

class ElidedLabel;
class MenuButton;
class NoticeRow;
class PanelModel;
class ShortcutChoices;
class ToolButton;

// "Korvane " and the version, or "Korvane dev" without one.
QString versionText(const std::string& version);

class PanelFooter final : public QWidget {
  public:
    // `quit` ends the application (the shell's normal quit path).
    PanelFooter(PanelModel& model, std::string version, std::function<void()> quit,
                QWidget* parent = nullptr);
    ~PanelFooter() override;

    void refresh();
    // The page that shows: "notice", "review", "note" or "controls".
    QString page() const;

  private:
    QWidget* buildReviewHint();
    QWidget* buildNote();
    QWidget* buildControls();
    void refreshControls();
    void refreshFilterEntries();

    PanelModel& m_model;
    std::function<void()> m_quit;
    QStackedWidget* m_pages;
    NoticeRow* m_notice;
    QWidget* m_review;
    QWidget* m_notePage;
    ElidedLabel* m_note;
    QWidget* m_controls;

    MenuButton* m_filter;
    ElidedLabel* m_filterText;
    std::map<std::string, QAction*> m_filterEntries;
    ToolButton* m_archive;
    ElidedLabel* m_version;
    QLabel* m_shortcut;
    MenuButton* m_shortcutMenu;
    std::unique_ptr<ShortcutChoices> m_shortcutChoices;
    ToolButton* m_refresh;
    MenuButton* m_more;
};

}  // namespace korvane
