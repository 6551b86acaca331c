#include "app/views/common/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace korvane {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString ElidedLabel::shownText() const {
    const double scale = shownScale();
    // Shrinking above the floor fits the whole text; at the floor the width holds more of it.
    if (scale < 1 && scale > m_minimumScale) return m_text;
    return QFontMetricsF(font()).elidedText(m_text, m_mode, width() / scale);
}

double ElidedLabel::shownScale() const {
    if (m_minimumScale >= 1 || m_text.isEmpty()) return 1;
    const double full = QFontMetricsF(font()).horizontalAdvance(m_text);
    if (full <= width()) return 1;
    return std::max(m_minimumScale, width() / full);
}

void ElidedLabel::setMinimumScale(double scale) {
    m_minimumScale = std::clamp(scale, 0.1, 1.0);
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

QSize ElidedLabel::sizeHint() const {
    // Rounded up: a width rounded down would elide the whole text by a fraction of a pixel.
    const double width = QFontMetricsF(font()).horizontalAdvance(m_text);
    return {static_cast<int>(std::ceil(width)) + 1, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Shrunk as a whole (a font's pixel size is whole, a scale need not be), about the
    // vertical centre.
    const double scale = shownScale();
    QRectF box = rect();
    if (scale < 1) {
        painter.translate(0, box.height() * (1 - scale) / 2);
        painter.scale(scale, scale);
        box.setSize(box.size() / scale);
        box.setHeight(height());
    }
    // Drawn as plain text: nothing in it is read as markup or a mnemonic.
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace korvane
