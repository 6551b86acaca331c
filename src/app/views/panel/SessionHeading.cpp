/*
 * Draws one group heading by hand, from left to right: symbol, title, count capsule and, when the
 * group can be collapsed, a chevron at the right edge. The list pushes the count and the collapse
 * state in through set(), which stores them, renews what assistive tools read and asks for a
 * repaint. A click changes nothing here; it is passed to onToggle, and the new state comes back
 * through set().
 */
#include "app/views/panel/SessionHeading.h"

#include <QPainter>
#include <QPainterPath>

#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Palette.h"

namespace korvane {
namespace {

constexpr int kHeight = 24;
constexpr int kPad = 9;

Glyph symbolOf(SessionGroups::Group group) {
    switch (group) {
        case SessionGroups::Group::waiting:
            return Glyph::clockFill;
        case SessionGroups::Group::running:
            return Glyph::waveform;
        case SessionGroups::Group::recent:
            return Glyph::clockArrowCirclepath;
    }
    // Catches a value that none of the cases names, so the function still returns a glyph.
    return Glyph::clockArrowCirclepath;
}

}  // namespace

SessionHeading::SessionHeading(SessionGroups::Group group, QWidget* parent)
    : QAbstractButton(parent), m_group(group) {
    setObjectName(QStringLiteral("sessionHeading"));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
    // Matches the initial m_count of 0. It has to be set here, because a first set() that equals
    // the defaults returns early and would leave the heading without a name.
    setAccessibleName(title() + QStringLiteral(", 0"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Checked at the time of the click: the widget stays a button even as a plain header, and
        // then the click is dropped.
        if (m_collapsible && onToggle) onToggle();
    });
}

void SessionHeading::set(int count, bool collapsible, bool open) {
    // Lets the list call this on each refresh without causing a repaint.
    if (count == m_count && collapsible == m_collapsible && open == m_open) return;
    m_count = count;
    m_collapsible = collapsible;
    m_open = open;
    setAccessibleName(title() + QStringLiteral(", ") + QString::number(count));
    setCursor(collapsible ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleDescription(
        collapsible ? (open ? QStringLiteral("Развёрнуто") : QStringLiteral("Свёрнуто"))
                    : QString());
    update();
}

QString SessionHeading::title() const {
    const std::string_view raw = rawValue(m_group);
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QColor SessionHeading::colour() const {
    switch (m_group) {
        case SessionGroups::Group::waiting:
            return palette::systemOrange();
        case SessionGroups::Group::running:
            return palette::mint();
        case SessionGroups::Group::recent:
            return palette::quiet();
    }
    return palette::quiet();
}

QSize SessionHeading::sizeHint() const {
    // The list reads only the height, since it sets the width of its entries itself.
    return {200, kHeight};
}

void SessionHeading::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = colour();
    painter.setPen(tint);
    double x = kPad;

    painter.setFont(glyphFont(12));
    painter.drawText(QRectF(x, 0, 14, kHeight), Qt::AlignCenter, glyphText(symbolOf(m_group)));
    // The title starts at 9 + 14 + 6 = 29.
    x += 14 + 6;

    const QFont titleFont = textFont(12, QFont::DemiBold);
    painter.setFont(titleFont);
    const QString title = this->title();
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    painter.drawText(QRectF(x, 0, titleWidth + 1, kHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     title);
    x += titleWidth + 6;

    const QFont countFont = textFont(10, QFont::DemiBold);
    const QString count = QString::number(m_count);
    const QFontMetricsF countMetrics(countFont);
    // Sized from the count's own text, 5 wider at each side and 1 taller above and below. With a
    // text height of 12 the capsule is 14 tall and starts at y = 5; half its height as the radius
    // makes the ends round.
    const QRectF capsule(x, (kHeight - countMetrics.height() - 2) / 2,
                         countMetrics.horizontalAdvance(count) + 10, countMetrics.height() + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette::withOpacity(tint, 0.12));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(tint);
    painter.setFont(countFont);
    painter.drawText(capsule, Qt::AlignCenter, count);

    if (m_collapsible) {
        painter.setFont(glyphFont(10));
        // Placed from the right edge, independent of x, so chevrons line up whatever the title's
        // length.
        painter.drawText(QRectF(width() - kPad - 14, 0, 14, kHeight), Qt::AlignCenter,
                         glyphText(m_open ? Glyph::chevronUp : Glyph::chevronDown));
    }
}

}  // namespace korvane
