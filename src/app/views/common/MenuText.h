#pragma once
// Texts for menu entries and their tooltips. A QAction's text treats "&" as a mnemonic marker
// and a tab as the start of a shortcut column, and a tooltip that looks like markup is shown
// as markup; names that come from agents' data must show as written. Pure functions; main
// thread.

#include <QString>

namespace korvane {

// "&" doubled, tabs as spaces.
QString menuText(const QString& text);
// A tooltip that always shows `text` literally.
QString plainToolTip(const QString& text);

}  // namespace korvane
