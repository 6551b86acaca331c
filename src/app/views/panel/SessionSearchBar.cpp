/*
 * Keeps a search field and the model's search text in step in both directions. Typing goes from
 * the field to the model, while refresh copies the model's text back and chooses between the match
 * count with its clear button and the shortcut hint. Focus has no copy of its own: editing() asks
 * the field, and both the border and the magnifier read it when they paint. An event filter on the
 * field therefore has to request those repaints whenever focus changes.
 */
#include "app/views/panel/SessionSearchBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include "app/model/PanelModel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Palette.h"

namespace korvane {
namespace {

// HexArgb keeps the alpha channel, which the default name format drops; the hint's translucent
// background depends on it.
QString colourName(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

// Holds a reference to the bar that is also its parent, so the reference stays valid for as long
// as it can paint. The colour is looked up on each paint rather than stored.
class Magnifier final : public QWidget {
  public:
    Magnifier(const SessionSearchBar& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {
        setFixedSize(14, 14);
        // Clicks on the icon pass through to the bar, whose press handler focuses the field.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(glyphFont(12));
        painter.setPen(m_bar.editing() ? palette::violet() : palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter, glyphText(Glyph::magnifyingglass));
    }

  private:
    const SessionSearchBar& m_bar;
};

class ClearButton final : public QAbstractButton {
  public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("sessionSearchClear"));
        // Clicking the button doesn't take focus from the field, so the violet border doesn't
        // flicker off and on.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(16, 16);
        setAccessibleName(QStringLiteral("Очистить поиск"));
        setToolTip(QStringLiteral("Очистить поиск"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(glyphFont(12));
        painter.setPen(palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter, glyphText(Glyph::xmarkCircleFill));
    }
};

}  // namespace

SessionSearchBar::SessionSearchBar(PanelModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("sessionSearchBar"));
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);

    m_magnifier = new Magnifier(*this, this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("sessionSearch"));
    m_field->setFrame(false);
    m_field->setFont(textFont(12));
    m_field->setPlaceholderText(QStringLiteral("Название, проект, ветка или агент"));
    m_field->setAccessibleName(QStringLiteral("Поиск по сессиям"));
    // The transparent background lets the rounded fill painted by the bar show through.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    m_field->installEventFilter(this);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("sessionSearchCount"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(textFont(12));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(palette::quiet())));
    m_clear = new ClearButton(this);
    m_hint = new QLabel(QStringLiteral("Ctrl+F"), this);
    m_hint->setObjectName(QStringLiteral("sessionSearchHint"));
    m_hint->setFont(textFont(10, QFont::Medium));
    m_hint->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 5px;")
            .arg(colourName(palette::quiet()), colourName(palette::withOpacity(Qt::white, 0.06))));

    row->addWidget(m_magnifier);
    row->addWidget(m_field, 1);
    row->addWidget(m_count);
    row->addWidget(m_clear);
    // Measured after the font and stylesheet are set, since both the text size and the padding
    // count towards the size hint.
    m_hint->setFixedSize(m_hint->sizeHint());
    row->addWidget(m_hint, 0, Qt::AlignVCenter);

    // textEdited fires for user input only, so the setText call in refresh doesn't write back to
    // the model.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.setSearchText(text.toStdString()); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        // The model has to be told explicitly, because clear() doesn't emit textEdited.
        m_model.setSearchText("");
        m_field->clear();
        focusField();
    });
    // Sets the initial visibility from the model, which may already hold a search text; the zero
    // stands until the next refresh brings a real count.
    refresh(0);
}

void SessionSearchBar::refresh(int count) {
    const QString text = QString::fromStdString(m_model.searchText());
    // Writing the same text again would move the cursor to the end while the user edits in the
    // middle.
    if (m_field->text() != text) m_field->setText(text);
    const bool typed = !text.isEmpty();
    m_count->setText(QString::number(count));
    m_count->setAccessibleName(QStringLiteral("Найдено сессий ") + QString::number(count));
    // An empty query hides the count even when the caller passes a non-zero number, and shows the
    // hint instead.
    m_count->setVisible(typed);
    m_clear->setVisible(typed);
    m_hint->setVisible(!typed);
}

void SessionSearchBar::focusField() {
    m_field->setFocus(Qt::OtherFocusReason);
    update();
}

bool SessionSearchBar::editing() const {
    return m_field->hasFocus();
}

bool SessionSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // update() only schedules a paint, so the colours are read once the focus change is
        // complete. The magnifier is a separate widget and gets its own request.
        update();
        m_magnifier->update();
    }
    // The event is passed on, not consumed, so the field still handles its focus change itself.
    return QWidget::eventFilter(watched, event);
}

void SessionSearchBar::mousePressEvent(QMouseEvent* event) {
    focusField();
    QWidget::mousePressEvent(event);
}

void SessionSearchBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel pen inside the widget: at 300 by 32 the outline
    // runs along a 299 by 31 rectangle and its stroke ends exactly at the edges.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(palette::withOpacity(Qt::black, 0.22));
    painter.setPen(
        QPen(editing() ? palette::withOpacity(palette::violet(), 0.8) : palette::edge(), 1));
    painter.drawRoundedRect(shape, 10, 10);
}

}  // namespace korvane
