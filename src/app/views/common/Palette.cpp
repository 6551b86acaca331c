/*
 * Defines the shared colours and installs them application-wide. The colour functions build a
 * fresh value on each call, and applyDarkLook combines some of them with a raised tone of its own
 * into one QPalette, after putting DarkStyle in place. It needs an existing QApplication.
 */
#include "app/views/common/Palette.h"

#include <QApplication>
#include <QPalette>

#include "app/views/common/DarkStyle.h"

namespace korvane::palette {

QColor mint() {
    return QColor::fromRgbF(0.39f, 0.91f, 0.74f);
}
QColor violet() {
    return QColor::fromRgbF(0.70f, 0.64f, 1.0f);
}
QColor quiet() {
    return QColor::fromRgbF(0.66f, 0.66f, 0.66f);
}
QColor surface() {
    return QColor::fromRgbF(0.069f, 0.072f, 0.097f);
}
// Mostly transparent white, so the tone seen depends on what it is painted over.
QColor edge() {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.09f);
}

QColor systemOrange() {
    return QColor(255, 159, 10);
}
QColor systemRed() {
    return QColor(255, 69, 58);
}

// Scales the alpha the colour already has instead of replacing it: edge() at 0.5 ends at 0.045,
// not 0.5. `colour` is a copy, so the caller's value is untouched.
QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

void applyDarkLook(QApplication& app) {
    // Fusion draws the same on every desktop, so the palette below is what shows.
    app.setStyle(new DarkStyle);
    QPalette dark;
    const QColor text(Qt::white);
    const QColor base = surface();
    const QColor raised = QColor::fromRgbF(0.12f, 0.125f, 0.155f);
    dark.setColor(QPalette::Window, base);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, raised);
    dark.setColor(QPalette::ToolTipBase, raised);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, quiet());
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, raised);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, systemRed());
    dark.setColor(QPalette::Link, violet());
    dark.setColor(QPalette::Highlight, violet());
    dark.setColor(QPalette::HighlightedText, Qt::black);
    // The factors are percentages of brightness: 140 makes `raised` 1.4 times as bright, while
    // darker(140) divides by 1.4. These roles shade the edges of raised and sunken frames.
    dark.setColor(QPalette::Light, raised.lighter(140));
    dark.setColor(QPalette::Midlight, raised.lighter(120));
    dark.setColor(QPalette::Mid, raised);
    dark.setColor(QPalette::Dark, base.darker(140));
    dark.setColor(QPalette::Shadow, Qt::black);
    // Must follow the calls above: setColor without a group writes all groups, Disabled included,
    // and would overwrite these greys.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, quiet());
    app.setPalette(dark);
}

}  // namespace korvane::palette
