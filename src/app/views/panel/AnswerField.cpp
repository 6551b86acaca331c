/*
 * A plain text edit that sets its own height from its content. Text changes and resizes both end
 * in grow, which takes the wrapped line count from lines and fixes the height for one to three of
 * them.
 */
#include "app/views/panel/AnswerField.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>

#include "app/views/common/Fonts.h"

namespace korvane {

namespace {
constexpr int kMaxLines = 3;
constexpr int kPadding = 5;
}  // namespace

AnswerField::AnswerField(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(textFont(12));
    setPlaceholderText(QStringLiteral("Свой ответ"));
    setAccessibleName(QStringLiteral("Свой ответ"));
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(kPadding);
    setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid rgba(255, 255, 255, 40);"
                       " border-radius: 7px; background: rgba(0, 0, 0, 60); }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { grow(); });
    grow();
}

void AnswerField::setAnswer(const QString& text) {
    if (toPlainText() == text) return;
    setPlainText(text);
    // setPlainText leaves the cursor at the start; from the end, typing continues after the
    // restored text.
    moveCursor(QTextCursor::End);
}

int AnswerField::lines() const {
    int count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A paragraph with no laid-out lines yet counts as one, so the total is never below the
        // number of paragraphs.
        count += layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
    }
    return std::max(1, count);
}

void AnswerField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    grow();
}

void AnswerField::grow() {
    const int shown = std::clamp(lines(), 1, kMaxLines);
    // With a line spacing of 15 and a frame width of 1, two lines give 30 + 10 + 2 + 2 = 44
    // pixels.
    const int height = shown * fontMetrics().lineSpacing() + 2 * kPadding + 2 * frameWidth() + 2;
    // A new height triggers resizeEvent, which calls grow again; skipping an unchanged height ends
    // that round trip.
    if (height != this->height()) setFixedHeight(height);
}

}  // namespace korvane
