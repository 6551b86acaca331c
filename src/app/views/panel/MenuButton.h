#pragma once
// The panel's borderless menu button: its face is whatever labels the owner puts in
// `content()` (no frame, no menu arrow), the whole face takes clicks, and a click opens its
// menu below it. It never takes keyboard focus. The menu is a child, so entries the owner
// updates in place stay put while the menu is open. Owned by its parent widget; main thread
// only.

#include <QAbstractButton>

class QHBoxLayout;
class QMenu;

namespace korvane {

class MenuButton final : public QAbstractButton {
  public:
    explicit MenuButton(QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    QHBoxLayout* content() const { return m_content; }
    // The accessible name and the tooltip (shown as plain text).
    void setLabel(const QString& label, const QString& toolTip);
    // Adds a label to the face; it lets clicks through to the button.
    QWidget* addToFace(QWidget* label);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QMenu* m_menu;
    QHBoxLayout* m_content;
};

}  // namespace korvane
