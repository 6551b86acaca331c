#pragma once
// Plain labels as the views build them: a glyph of the icon font, or a text that is never read
// as markup, each in a pinned font and a colour. Owned by the parent given; main thread only.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <string_view>

#include "app/views/common/Glyph.h"

namespace korvane {

// UTF-8 text of the model as Qt text.
QString qs(std::string_view text);

QLabel* glyphLabel(Glyph glyph, double designSize, const QColor& colour, QWidget* parent);
QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
class ElidedLabel;
// A one-line text that takes its full width when there is room and gives way, truncated at its
// end, when there is not.
ElidedLabel* shrinkingLabel(const QString& text, const QFont& font, const QColor& colour,
                            QWidget* parent);
// The label's text colour (also a glyph's).
void setForeground(QWidget* widget, const QColor& colour);

}  // namespace korvane
