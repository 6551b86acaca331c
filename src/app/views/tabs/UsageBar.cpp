/*
 * Stores a share and a colour and paints them as a capsule. setBar() schedules a repaint only on a
 * real change, and both painting and callers asking for the width go through filledWidth(), where
 * the range is enforced.
 */
#include "app/views/tabs/UsageBar.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/common/Palette.h"

namespace korvane {

QColor toneColour(UsageTone tone) {
    switch (tone) {
        case UsageTone::quiet:
            return palette::quiet();
        case UsageTone::mint:
            return palette::mint();
        case UsageTone::orange:
            return palette::systemOrange();
        case UsageTone::red:
            return palette::systemRed();
    }
    // Reached only by a value outside the enumerators.
    return palette::quiet();
}

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UsageBar::setBar(double value, const QColor& colour) {
    if (value == m_value && colour == m_colour) return;
    m_value = value;
    m_colour = colour;
    update();
}

double UsageBar::filledWidth() const {
    // NaN counts as empty.
    const double share = std::isnan(m_value) ? 0 : std::clamp(m_value, 0.0, 1.0);
    // At a width of 200, a value of 0.25 gives 50 and a value of 1.3 gives 200; m_value itself
    // stays unclamped.
    return width() * share;
}

void UsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double h = height();
    painter.setBrush(palette::withOpacity(Qt::white, 0.1));
    painter.drawRoundedRect(QRectF(0, 0, width(), h), h / 2, h / 2);
    const double filled = filledWidth();
    if (filled <= 0) return;
    painter.setBrush(m_colour);
    // The horizontal radius shrinks with a very short fill: 2 pixels wide at height 4 gives a
    // radius of 1 across and 2 down.
    painter.drawRoundedRect(QRectF(0, 0, filled, h), std::min(h, filled) / 2, h / 2);
}

}  // namespace korvane
