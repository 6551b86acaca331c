/*
 * Keeps a button's glyph, active state and hover flag and draws from them. Setters and pointer
 * events store the new state and ask for a repaint; painting then picks the colour through
 * glyphColour, so the picture follows the state at paint time. A click runs the stored action.
 */
#include "app/views/common/ToolButton.h"

#include <QPainter>

#include "app/views/common/Fonts.h"
#include "app/views/common/MenuText.h"
#include "app/views/common/Palette.h"

namespace korvane {

ToolButton::ToolButton(Glyph symbol, const QString& label, ToolActive active,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_active(active), m_action(std::move(action)) {
    setFixedSize(26, 26);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setLabel(label);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button without an action ignores the
        // click.
        if (m_action) m_action();
    });
}

void ToolButton::setSymbol(Glyph symbol) {
    // Setting the same glyph again costs no repaint.
    if (symbol == m_symbol) return;
    m_symbol = symbol;
    update();
}

void ToolButton::setLabel(const QString& label) {
    setToolTip(plainToolTip(label));
    setAccessibleName(label);
}

void ToolButton::setActive(ToolActive active) {
    if (active == m_active) return;
    m_active = active;
    update();
}

QColor ToolButton::glyphColour() const {
    // Active wins over hover: an active button under the pointer stays violet and gains only the
    // circle.
    if (m_active == ToolActive::on) return palette::violet();
    return m_hovering ? QColor(Qt::white) : palette::quiet();
}

void ToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, 26, 26);
    if (m_hovering) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(Qt::white, 0.1));
        painter.drawEllipse(square);
    }
    painter.setFont(glyphFont(12));
    painter.setPen(glyphColour());
    painter.drawText(square, Qt::AlignCenter, glyphText(m_symbol));
}

void ToolButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace korvane
