/*
 * Wraps text into a limited number of lines, shortens the last one when the rest does not fit, and
 * paints the result. Measuring, painting and `shownLines` go through `linesFor`, which keeps the
 * lines of the last width asked and calls `layOut` again only for another width. A new text or
 * font sets the stored width to -1 to force that, while a new colour only repaints.
 */
#include "app/views/panel/WrappedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace korvane {

WrappedLabel::WrappedLabel(const QFont& font, const QColor& colour, int maxLines,
                           Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_maxLines(std::max(1, maxLines)), m_elide(elide) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void WrappedLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_laidWidth = -1;
    // Placed by its owner, not by a layout: a new text needs no layout pass.
    update();
}

void WrappedLabel::setColour(const QColor& colour) {
    if (colour == m_colour) return;
    m_colour = colour;
    update();
}

QSize WrappedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))), metrics.height()};
}

QSize WrappedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

int WrappedLabel::heightForWidth(int width) const {
    // Three lines in a font 14 pixels high give 42. The floor of one keeps room for an empty text.
    return QFontMetrics(font()).height() *
           static_cast<int>(std::max<qsizetype>(1, linesFor(width).size()));
}

void WrappedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) m_laidWidth = -1;
    QWidget::changeEvent(event);
}

QStringList WrappedLabel::linesFor(int width) const {
    if (width != m_laidWidth) {
        m_laidLines = layOut(width);
        m_laidWidth = width;
    }
    return m_laidLines;
}

QStringList WrappedLabel::layOut(int width) const {
    const QFontMetrics metrics(font());
    QString text = m_text;
    text.replace(QChar('\n'), QChar(' '));
    // Only this path uses `m_elide`; wrapped text is always cut at its end.
    if (m_maxLines == 1 || width <= 0) return {metrics.elidedText(text, m_elide, width)};
    QStringList lines;
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With a limit of three and two lines already held, the third takes the whole remaining
        // text, not just its own part, so the ellipsis appears exactly when that remainder is too
        // wide.
        if (lines.size() + 1 == m_maxLines) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

QStringList WrappedLabel::shownLines() const {
    return linesFor(width());
}

void WrappedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_colour);
    const QFontMetrics metrics(font());
    const QStringList lines = linesFor(width());
    // Lines sit at the top of the label; a taller label centres them.
    const int used = metrics.height() * static_cast<int>(lines.size());
    // Two 14-pixel lines in a 40-pixel label start at (40 - 28) / 2 = 6. In a label that is too
    // short the clamp keeps the first line visible at the top.
    int y = std::max(0, (height() - used) / 2);
    for (const QString& line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += metrics.height();
    }
}

}  // namespace korvane
