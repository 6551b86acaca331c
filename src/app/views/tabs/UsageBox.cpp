/*
 * Gives callers a padded vertical stack to fill and paints the rounded backdrop behind it.
 */
#include "app/views/tabs/UsageBox.h"

#include <QPainter>

namespace korvane {

UsageBox::UsageBox(int spacing, QWidget* parent) : QWidget(parent), m_stack(new QVBoxLayout(this)) {
    m_stack->setContentsMargins(9, 9, 9, 9);
    m_stack->setSpacing(spacing);
}

void UsageBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // An alpha of 51 out of 255 is 0.2.
    painter.setBrush(QColor(0, 0, 0, 51));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

}  // namespace korvane
