#pragma once
// The panel's 26 × 26 icon button: a glyph on a hover circle, no platform chrome. The glyph is
// violet while active, white under the pointer, else quiet; the whole square takes clicks.
// The label is the tooltip and the accessible name. It never takes keyboard focus (the panel
// does not activate, and Space must never press a request's buttons). Owned by its parent
// widget; main thread only.

#include <QAbstractButton>
#include <functional>

#include "app/views/common/Glyph.h"

namespace korvane {

enum class ToolActive { off, on };

class ToolButton final : public QAbstractButton {
  public:
    ToolButton(Glyph symbol, const QString& label, ToolActive active, std::function<void()> action,
               QWidget* parent = nullptr);

    // Updated in place, so hover survives a refresh.
    void setSymbol(Glyph symbol);
    void setLabel(const QString& label);
    void setActive(ToolActive active);

    Glyph symbol() const { return m_symbol; }
    bool active() const { return m_active == ToolActive::on; }
    bool hovering() const { return m_hovering; }
    // The glyph's colour for the current state.
    QColor glyphColour() const;

    QSize sizeHint() const override { return {26, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    Glyph m_symbol;
    ToolActive m_active;
    std::function<void()> m_action;
    bool m_hovering = false;
};

}  // namespace korvane
