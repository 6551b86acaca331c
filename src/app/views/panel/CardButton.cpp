/*
 * Measures and paints a button from one ButtonLook. A wrapping look has left-aligned text, an
 * optional trailing glyph and a height that follows the width; a single-line look centres the
 * leading glyph and the text as one group. leadingWidth and textWidth serve both measuring and
 * painting, so a change to either moves the size and the drawing together.
 */
#include "app/views/panel/CardButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/views/common/Fonts.h"

namespace korvane {

namespace {
constexpr double kTrailingSize = 11;
constexpr double kGlyphGap = 4;
}  // namespace

CardButton::CardButton(const QString& text, ButtonLook look, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), m_look(std::move(look)) {
    setText(text);
    setAccessibleName(text);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    if (m_look.wraps) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void CardButton::setLeading(std::optional<Glyph> glyph) {
    m_look.leading = glyph;
    // The leading glyph counts towards sizeHint, so the layout has to ask for the size again; a
    // repaint alone would keep the old width.
    updateGeometry();
    update();
}

QSize CardButton::sizeHint() const {
    const QFontMetricsF metrics(m_look.font);
    double width = leadingWidth() + 2 * m_look.hInset;
    double height = metrics.height() + 2 * m_look.vInset;
    if (m_look.wraps) {
        // A nominal text width for the hint only. With an hInset of 10 and no glyphs the hint is
        // 220 wide, and its height is that of the text wrapped at 200.
        width += 200;
        height = heightForWidth(int(width));
    } else {
        width += metrics.horizontalAdvance(text());
    }
    return {std::max(m_look.minWidth, int(std::ceil(width))),
            std::max(m_look.minHeight, int(std::ceil(height)))};
}

int CardButton::heightForWidth(int width) const {
    const QRectF bounds =
        QFontMetricsF(m_look.font)
            .boundingRect(QRectF(0, 0, textWidth(width), 1e6), Qt::TextWordWrap, text());
    // Text 31.2 high with a vInset of 6 gives 32 + 12 = 44, unless minHeight is larger.
    return std::max(m_look.minHeight, int(std::ceil(bounds.height())) + 2 * m_look.vInset);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.4);
    if (m_look.fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
        painter.fillPath(shape, isDown() ? m_look.fill.darker(115) : m_look.fill);
    }
    painter.setPen(m_look.text);
    const QRectF area =
        QRectF(rect()).adjusted(m_look.hInset, m_look.vInset, -m_look.hInset, -m_look.vInset);
    if (m_look.wraps) {
        if (m_look.trailing) {
            painter.setFont(glyphFont(kTrailingSize));
            painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, glyphText(*m_look.trailing));
        }
        painter.setFont(m_look.font);
        // Wraps at the same width that heightForWidth measured, so the lines break where the
        // height expects them and stay clear of the trailing glyph.
        painter.drawText(QRectF(area.topLeft(), QSizeF(textWidth(width()), area.height())),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());
        return;
    }
    // The glyph and the text centred together.
    const double advance = QFontMetricsF(m_look.font).horizontalAdvance(text());
    // In an area from 10 to 110, a leading width of 16 and text 44 wide start at 60 - 30 = 30.
    double x = area.center().x() - (leadingWidth() + advance) / 2;
    if (m_look.leading) {
        painter.setFont(glyphFont(m_look.font.pixelSize()));
        const QString glyph = glyphText(*m_look.leading);
        const double w = QFontMetricsF(painter.font()).horizontalAdvance(glyph);
        painter.drawText(QRectF(x, area.top(), w, area.height()), Qt::AlignCenter, glyph);
        x += w + kGlyphGap;
    }
    painter.setFont(m_look.font);
    painter.drawText(QRectF(x, area.top(), advance + 1, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

double CardButton::leadingWidth() const {
    if (!m_look.leading) return 0;
    // pixelSize is -1 for a font sized in points, so the look's font must be sized in pixels for
    // the glyph to match the text.
    return QFontMetricsF(glyphFont(m_look.font.pixelSize()))
               .horizontalAdvance(glyphText(*m_look.leading)) +
           kGlyphGap;
}

double CardButton::textWidth(int width) const {
    double trailing = 0;
    if (m_look.trailing)
        trailing =
            QFontMetricsF(glyphFont(kTrailingSize)).horizontalAdvance(glyphText(*m_look.trailing)) +
            8;
    // At a width of 200 with an hInset of 12 and a trailing glyph 9 wide, the text gets 200 - 24 -
    // 17 = 159. The floor of 10 keeps a very narrow button from wrapping at a zero or negative
    // width.
    return std::max(10.0, width - 2.0 * m_look.hInset - trailing);
}

}  // namespace korvane
