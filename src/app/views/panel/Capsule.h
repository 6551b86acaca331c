#pragma once
// A row of labels on a filled capsule (ends fully rounded), the face of the header's chips.
// With an action it is a button: the whole capsule takes clicks, and it never takes keyboard
// focus. Owned by its parent widget; main thread only.

#include <QAbstractButton>
#include <functional>

class QHBoxLayout;

namespace korvane {

class Capsule final : public QAbstractButton {
  public:
    Capsule(const QColor& fill, QMargins insets, int spacing, QWidget* parent = nullptr);

    QHBoxLayout* content() const { return m_content; }
    // Adds a label to the face; it lets clicks through.
    QWidget* addToFace(QWidget* label);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    // Assistive technology then meets one element, named by the capsule's accessible name, and
    // none of the labels on its face. Call before the capsule is shown.
    void makeOneElement();
    bool isOneElement() const { return m_oneElement; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor m_fill;
    QHBoxLayout* m_content;
    std::function<void()> m_action;
    bool m_oneElement = false;
};

}  // namespace korvane
