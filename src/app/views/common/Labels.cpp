/*
 * Builds labels with font, colour and text already set. A glyph label is a text label holding one
 * icon character, so both take their colour through setForeground, which changes the WindowText
 * role of the widget's palette. Shrinking labels use ElidedLabel and its own colour setter, which
 * writes the same role.
 */
#include "app/views/common/Labels.h"

#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Fonts.h"

namespace korvane {

QString qs(std::string_view text) {
    // The size is passed along, so the view need not end in a null.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* glyphLabel(Glyph glyph, double designSize, const QColor& colour, QWidget* parent) {
    QLabel* label = textLabel(glyphText(glyph), glyphFont(designSize), colour, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Without this QLabel guesses the format and would render text that looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    // Inside a button the inherited role would be the button's text colour.
    label->setForegroundRole(QPalette::WindowText);
    label->setFont(font);
    label->setText(text);
    setForeground(label, colour);
    return label;
}

ElidedLabel* shrinkingLabel(const QString& text, const QFont& font, const QColor& colour,
                            QWidget* parent) {
    auto* label = new ElidedLabel(Qt::ElideRight, parent);
    // Replaces ElidedLabel's Ignored policy, under which the layout would disregard the text's
    // width; Preferred asks for it yet may still shrink.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setFont(font);
    label->setColour(colour);
    label->setText(text);
    return label;
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    // An unchanged colour returns early, sparing the widget a palette change and a repaint.
    if (colours.color(QPalette::WindowText) == colour) return;
    colours.setColor(QPalette::WindowText, colour);
    widget->setPalette(colours);
}

}  // namespace korvane
