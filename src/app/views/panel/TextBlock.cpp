#include "app/views/panel/TextBlock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "app/views/common/Palette.h"

namespace korvane {

namespace {

// A nominal width for the size hint: the real width comes from the layout above.
constexpr int kHintWidth = 240;

// Longer words make the text break anywhere (see the constructor).
constexpr qsizetype kLongWord = 1024;

qsizetype longestWord(const QString& text) {
    qsizetype longest = 0, run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

bool disguises(char16_t c) {
    if (c < 0x20) return c != u'\n' && c != u'\t';
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

}  // namespace

ShownText shownText(std::string_view utf8, Controls controls) {
    // fromUtf8 would drop a leading byte-order mark unseen.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    ShownText shown;
    if (controls == Controls::asText) {
        shown.text = text;
        return shown;
    }
    shown.text.reserve(text.size());
    for (const QChar c : text) {
        if (!disguises(c.unicode())) {
            shown.text.append(c);
            continue;
        }
        const QString marker =
            QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        shown.marks.emplace_back(static_cast<int>(shown.text.size()),
                                 static_cast<int>(marker.size()));
        shown.text.append(marker);
    }
    return shown;
}

TextBlock::TextBlock(std::string_view text, TextLook look, QWidget* parent)
    : QWidget(parent), m_shown(shownText(text, look.controls)), m_look(std::move(look)) {
    QString laid = m_shown.text;
    // QTextLayout breaks lines only at line separators.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout.setText(laid);
    m_layout.setFont(m_look.font);
    QTextOption option;
    // Breaking at words first costs a scan of the rest of the word for every line, so a
    // word of tens of thousands of characters (a base64 blob) would take seconds: text with
    // such a word breaks anywhere.
    option.setWrapMode(longestWord(laid) > kLongWord ? QTextOption::WrapAnywhere
                                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Agent text reads left to right whatever its first letter, so no paragraph turns round.
    option.setTextDirection(Qt::LeftToRight);
    m_layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : m_shown.marks) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setForeground(palette::systemOrange());
        range.format.setBackground(palette::withOpacity(palette::systemOrange(), 0.2));
        formats.append(range);
    }
    m_layout.setFormats(formats);
    m_layout.setCacheEnabled(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString TextBlock::text() const {
    return m_shown.text;
}

QString TextBlock::selectedText() const {
    const int from = std::min(m_anchor, m_cursor);
    const int to = std::max(m_anchor, m_cursor);
    return m_shown.text.mid(from, to - from);
}

void TextBlock::layOut(int width) const {
    width = std::max(1, width);
    if (width == m_width) return;
    m_width = width;
    ++m_passes;
    const double lineWidth = std::max(1, width - 2 * m_look.inset);
    double y = 0;
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout.endLayout();
    m_height = static_cast<int>(std::ceil(y)) + 2 * m_look.inset;
}

int TextBlock::heightForWidth(int width) const {
    width = std::max(1, width);
    // Layouts ask for a few widths over and over; each is laid out once.
    if (auto known = m_heights.find(width); known != m_heights.end()) return known->second;
    layOut(width);
    m_heights.emplace(width, m_height);
    return m_height;
}

QSize TextBlock::sizeHint() const {
    // Layouts take the height from heightForWidth; a hint that laid the text out at a width
    // it never gets would only cost a pass.
    return {kHintWidth, m_width > 0 ? m_height : minimumSizeHint().height()};
}

QSize TextBlock::minimumSizeHint() const {
    return {2 * m_look.inset + 16, 2 * m_look.inset + QFontMetrics(m_look.font).height()};
}

void TextBlock::paintEvent(QPaintEvent* event) {
    layOut(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look.background.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
        painter.fillPath(shape, m_look.background);
    }
    painter.setPen(m_look.colour);
    QList<QTextLayout::FormatRange> selection;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange range;
        range.start = std::min(m_anchor, m_cursor);
        range.length = std::abs(m_anchor - m_cursor);
        range.format.setBackground(palette::withOpacity(palette::violet(), 0.45));
        range.format.setForeground(Qt::white);
        selection.append(range);
    }
    const QPointF origin(m_look.inset, m_look.inset);
    m_layout.draw(&painter, origin, selection, QRectF(event->rect()).translated(-origin));
}

int TextBlock::cursorAt(QPointF point) const {
    layOut(width());
    const QPointF at = point - QPointF(m_look.inset, m_look.inset);
    const int lines = m_layout.lineCount();
    if (lines == 0) return 0;
    if (at.y() < 0) return 0;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = m_layout.lineAt(i);
        if (at.y() < line.y() + line.height()) return line.xToCursor(at.x());
    }
    return static_cast<int>(m_shown.text.size());
}

void TextBlock::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_anchor = m_cursor = cursorAt(event->position());
    update();
}

void TextBlock::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    m_cursor = cursorAt(event->position());
    update();
}

void TextBlock::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) && m_anchor != m_cursor) {
        QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_cursor = static_cast<int>(m_shown.text.size());
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace korvane
