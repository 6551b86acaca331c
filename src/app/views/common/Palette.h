#pragma once
// The app's named colours (mint, violet, quiet, surface, edge), the system colours of the
// dark appearance the views use beside them, and the dark look itself: `DarkStyle` (Fusion with
// quiet scrollers and menu ticks) with a dark palette, forced whatever the desktop's theme.
// Colours are values; `applyDarkLook` runs once on the main thread after the QApplication exists.

#include <QColor>

class QApplication;

namespace korvane::palette {

QColor mint();
QColor violet();
QColor quiet();
QColor surface();
QColor edge();

// The dark appearance's system colours; white and black are pure.
QColor systemOrange();
QColor systemRed();

// A colour with its alpha multiplied by `opacity` (0 to 1).
QColor withOpacity(QColor colour, double opacity);

void applyDarkLook(QApplication& app);

}  // namespace korvane::palette
