/*
 * Escapes text for Qt's menus and tooltips, so "R&D" becomes "R&&D" in a menu and shows as "R&D".
 */
#include "app/views/common/MenuText.h"

#include <QTextDocument>

namespace korvane {

QString menuText(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    escaped.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return escaped;
}

QString plainToolTip(const QString& text) {
    // The text is escaped and wrapped as rich text, so tags in it show literally; empty stays
    // empty, which means no tooltip.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace korvane
