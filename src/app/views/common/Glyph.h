#pragma once
// Every symbol the views draw, by the name the design gives it, over the Material Design icon
// font (Debian's fonts-material-design-icons-iconfont). One table maps each symbol name to a
// case and each case to the font's code point; a symbol the font lacks maps to its nearest
// drawing there. Plain values; any thread (the fonts themselves: main thread).

#include <QChar>
#include <optional>
#include <string_view>

namespace korvane {

enum class Glyph {
    archivebox,
    archiveboxFill,
    arrowClockwise,
    arrowTriangle2Circlepath,
    arrowUpRight,
    arrowUturnBackwardCircle,
    asterisk,
    bellFill,
    bubbleLeftFill,
    checkmark,
    checkmarkCircleFill,
    chevronDown,
    chevronLeft,
    chevronLeftForwardslashChevronRight,
    chevronRight,
    chevronUp,
    clock,
    clockArrowCirclepath,
    clockBadgeExclamationmark,
    clockFill,
    ellipsis,
    ellipsisCircle,
    exclamationmarkCircleFill,
    exclamationmarkTriangle,
    exclamationmarkTriangleFill,
    eye,
    eyeSlash,
    eyeSlashFill,
    gearshape,
    handRaised,
    keyFill,
    line3HorizontalDecrease,
    magnifyingglass,
    moonStarsFill,
    pauseFill,
    pin,
    pinFill,
    playFill,
    stopCircle,
    terminal,
    textBubble,
    waterWaves,
    waveform,
    waveformPath,
    xmark,
    xmarkCircleFill,
};

// The design's symbol name ("pin.fill"); exactly the names of the table.
std::string_view symbolName(Glyph glyph);
std::optional<Glyph> glyphNamed(std::string_view symbol);
// The code point in the icon font.
QChar glyphCharacter(Glyph glyph);
// A one-character string for QPainter::drawText.
QString glyphText(Glyph glyph);

}  // namespace korvane
