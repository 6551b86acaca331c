#pragma once
// The pinned fonts: DejaVu Sans (text, also for the rounded design, which Linux lacks),
// DejaVu Sans Mono (monospaced) and Material Icons (glyphs), registered from the files of
// their Debian packages, so every machine renders the same pixels whatever fontconfig would
// pick. Sizes are pixel sizes (one point of the design is one pixel). Main thread only, after
// the QApplication exists.

#include <QFont>
#include <QString>
#include <QStringList>

namespace korvane {

enum class FontDesign { standard, rounded, monospaced };

// Registers the font files once; the result lists the files that could not be loaded (the
// views then fall back to whatever the system gives).
QStringList loadPinnedFonts();

QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal,
               FontDesign design = FontDesign::standard);
// The icon font's drawings keep a margin of a twelfth of the em on each side, where the
// design's symbols have none: a symbol of design size s is set at 1.2·s pixels.
QFont glyphFont(double designSize);

}  // namespace korvane
