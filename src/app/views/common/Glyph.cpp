/*
 * Keeps one constant table that ties a Glyph to its symbol name and its icon font code point.
 * Lookups by glyph index the table directly with the enumerator's value, while the lookup by name
 * scans it. Direct indexing is right only while rows and enumerators stand in the same order,
 * which is checked at compile time. Nothing changes at run time, so the functions share no mutable
 * state.
 */
#include "app/views/common/Glyph.h"

#include <QString>
#include <array>

namespace korvane {

namespace {

// The symbol views point at string literals, so they stay valid for the whole run. A char16_t is
// enough because the code points used lie in the private use area between 0xe000 and 0xf8ff, and
// each fits one UTF-16 unit.
struct Row {
    Glyph glyph;
    std::string_view symbol;
    char16_t codePoint;  // Material Icons; the font's own name in the comment
};

// The font has one (filled) style, so an outline symbol and its ".fill" share a drawing where
// the font has no outline; callers tell them apart by colour.
constexpr std::array kTable = {
    Row{Glyph::archivebox, "archivebox", 0xe1a1},                                 // inventory_2
    Row{Glyph::archiveboxFill, "archivebox.fill", 0xe149},                        // archive
    Row{Glyph::arrowClockwise, "arrow.clockwise", 0xe5d5},                        // refresh
    Row{Glyph::arrowTriangle2Circlepath, "arrow.triangle.2.circlepath", 0xe627},  // sync
    Row{Glyph::arrowUpRight, "arrow.up.right", 0xf1e1},                           // north_east
    Row{Glyph::arrowUturnBackwardCircle, "arrow.uturn.backward.circle", 0xe166},  // undo
    Row{Glyph::asterisk, "asterisk", 0xe1eb},                                     // emergency
    Row{Glyph::bellFill, "bell.fill", 0xe7f4},                                    // notifications
    Row{Glyph::bubbleLeftFill, "bubble.left.fill", 0xe0ca},                       // chat_bubble
    Row{Glyph::checkmark, "checkmark", 0xe5ca},                                   // check
    Row{Glyph::checkmarkCircleFill, "checkmark.circle.fill", 0xe86c},             // check_circle
    Row{Glyph::chevronDown, "chevron.down", 0xe5cf},                              // expand_more
    Row{Glyph::chevronLeft, "chevron.left", 0xe5cb},                              // chevron_left
    Row{Glyph::chevronLeftForwardslashChevronRight, "chevron.left.forwardslash.chevron.right",
        0xe86f},                                                         // code
    Row{Glyph::chevronRight, "chevron.right", 0xe5cc},                   // chevron_right
    Row{Glyph::chevronUp, "chevron.up", 0xe5ce},                         // expand_less
    Row{Glyph::clock, "clock", 0xe8b5},                                  // schedule
    Row{Glyph::clockArrowCirclepath, "clock.arrow.circlepath", 0xe889},  // history
    Row{Glyph::clockBadgeExclamationmark, "clock.badge.exclamationmark",
        0xf1bb},                                            // pending_actions
    Row{Glyph::clockFill, "clock.fill", 0xe924},            // watch_later
    Row{Glyph::ellipsis, "ellipsis", 0xe5d3},               // more_horiz
    Row{Glyph::ellipsisCircle, "ellipsis.circle", 0xef64},  // pending
    Row{Glyph::exclamationmarkCircleFill, "exclamationmark.circle.fill", 0xe000},  // error
    Row{Glyph::exclamationmarkTriangle, "exclamationmark.triangle", 0xe8b2},       // report_problem
    Row{Glyph::exclamationmarkTriangleFill, "exclamationmark.triangle.fill", 0xe002},  // warning
    Row{Glyph::eye, "eye", 0xe8f4},                                                    // visibility
    Row{Glyph::eyeSlash, "eye.slash", 0xe8f5},                                  // visibility_off
    Row{Glyph::eyeSlashFill, "eye.slash.fill", 0xe8f5},                         // visibility_off
    Row{Glyph::gearshape, "gearshape", 0xe8b8},                                 // settings
    Row{Glyph::handRaised, "hand.raised", 0xe925},                              // pan_tool
    Row{Glyph::keyFill, "key.fill", 0xe0da},                                    // vpn_key
    Row{Glyph::line3HorizontalDecrease, "line.3.horizontal.decrease", 0xe152},  // filter_list
    Row{Glyph::magnifyingglass, "magnifyingglass", 0xe8b6},                     // search
    Row{Glyph::moonStarsFill, "moon.stars.fill", 0xea46},                       // nights_stay
    Row{Glyph::pauseFill, "pause.fill", 0xe034},                                // pause
    Row{Glyph::pin, "pin", 0xf10d},                                             // push_pin
    Row{Glyph::pinFill, "pin.fill", 0xf10d},                                    // push_pin
    Row{Glyph::playFill, "play.fill", 0xe037},                                  // play_arrow
    Row{Glyph::stopCircle, "stop.circle", 0xef71},                              // stop_circle
    Row{Glyph::terminal, "terminal", 0xeb8e},                                   // terminal
    Row{Glyph::textBubble, "text.bubble", 0xe0d8},                              // textsms
    Row{Glyph::waterWaves, "water.waves", 0xe176},                              // waves
    Row{Glyph::waveform, "waveform", 0xe1b8},                                   // graphic_eq
    Row{Glyph::waveformPath, "waveform.path", 0xe1b8},                          // graphic_eq
    Row{Glyph::xmark, "xmark", 0xe5cd},                                         // close
    Row{Glyph::xmarkCircleFill, "xmark.circle.fill", 0xe5c9},                   // cancel
};

// True when each row sits at the index equal to its enumerator's value: bellFill has the value 7
// and must be row 7. A swapped, repeated or skipped row shifts at least one glyph off its index
// and makes this false.
constexpr bool inEnumOrder() {
    for (size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<size_t>(kTable[i].glyph) != i) return false;
    return true;
}
// The order check alone would accept a table that stops early, so the size is compared too:
// xmarkCircleFill is 45, which calls for 46 rows. This relies on xmarkCircleFill staying the last
// enumerator. A new glyph goes before it, with its row at the same place in the table; if another
// becomes the last, its name belongs here.
static_assert(inEnumOrder() && kTable.size() == static_cast<size_t>(Glyph::xmarkCircleFill) + 1,
              "one row per Glyph, in declaration order");

}  // namespace

// Constant time, with no bounds check: `glyph` must be one of the declared enumerators, since a
// value cast from an arbitrary number could read past the table. The view returned needs no copy
// to be kept.
std::string_view symbolName(Glyph glyph) {
    return kTable[static_cast<size_t>(glyph)].symbol;
}

// The match is exact and case-sensitive over the whole name, so "pin" does not find "pin.fill",
// and an empty or unknown name gives nullopt. Symbol names are unique in the table, which makes
// the first hit the only one and lets symbolName and this function undo each other.
std::optional<Glyph> glyphNamed(std::string_view symbol) {
    for (const Row& row : kTable)
        if (row.symbol == symbol) return row.glyph;
    return std::nullopt;
}

// Several glyphs can give the same character: pin and pinFill are both 0xf10d. A character
// therefore cannot be turned back into its glyph. The index is unchecked here as well.
QChar glyphCharacter(Glyph glyph) {
    return QChar(kTable[static_cast<size_t>(glyph)].codePoint);
}

// The text means something only in the icon font, so it has to be drawn with glyphFont; a text
// font has no agreed drawing for a private use character.
QString glyphText(Glyph glyph) {
    return QString(glyphCharacter(glyph));
}

}  // namespace korvane
