/*
 * Draws one-colour plain text in two ways. By default QLabel paints it; after setMinimumScale the
 * label takes whatever width its layout gives, and paintEvent shrinks and then elides the text
 * itself. The colour is kept both in the palette, for QLabel's painting, and in m_colour, for the
 * label's own.
 */
#include "app/views/tabs/UsageLabel.h"

#include <QPainter>

#include "app/views/common/Fonts.h"

namespace korvane {

UsageLabel::UsageLabel(QWidget* parent, int pixelSize, QFont::Weight weight, Wrap wrap)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Inside a button a child would take the button's text role and lose its colour.
    setForegroundRole(QPalette::WindowText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(textFont(pixelSize, weight));
    setWordWrap(wrap == Wrap::lines);
    if (wrap == Wrap::lines) setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // m_colour is still an invalid QColor here, so this call passes the equality check and fills
    // it.
    setColour(palette().color(QPalette::WindowText));
}

void UsageLabel::setContent(std::string_view text) {
    const QString value = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (value != this->text()) setText(value);
}

void UsageLabel::setColour(const QColor& colour) {
    if (colour == m_colour) return;
    m_colour = colour;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour);
    setPalette(p);
}

void UsageLabel::setMinimumScale(double scale) {
    m_minimumScale = scale;
    m_fitted = true;
    // Ignored makes the layout disregard the text's width, so long text cannot widen the card.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    updateGeometry();
}

QSize UsageLabel::minimumSizeHint() const {
    if (m_fitted) return {0, QLabel::minimumSizeHint().height()};
    return QLabel::minimumSizeHint();
}

void UsageLabel::paintEvent(QPaintEvent* event) {
    if (!m_fitted) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QFont f = font();
    const double width = QFontMetricsF(f).horizontalAdvance(text());
    if (width > contentsRect().width() && width > 0) {
        // Text 200 wide in 150 needs 0.75; with a minimum of 0.8, an 11 px font becomes floor(8.8)
        // = 8 px, and eliding handles the rest.
        const double scale = std::max(m_minimumScale, contentsRect().width() / width);
        f.setPixelSize(std::max(1, int(std::floor(f.pixelSize() * scale))));
    }
    painter.setFont(f);
    painter.setPen(m_colour);
    const QString shown =
        QFontMetrics(f).elidedText(text(), Qt::ElideRight, contentsRect().width());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

}  // namespace korvane
