/*
 * Walks the Glyph enum by number and checks that names map back to the same glyph and that the
 * icon font really has each character.
 */
#include "app/views/common/Glyph.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRawFont>

#include "app/views/common/Fonts.h"

namespace korvane {
namespace {

TEST(GlyphTest, EveryGlyphRoundTripsItsNameAndIsInTheIconFont) {
    const QRawFont font = QRawFont::fromFont(glyphFont(12));
    ASSERT_TRUE(font.isValid());
    // Qt quietly substitutes another font when the requested one is absent, so the family is
    // confirmed before characters are looked up.
    ASSERT_EQ(font.familyName(), QStringLiteral("Material Icons"));
    // Relies on the values running without gaps from 0 to xmarkCircleFill. A glyph added after
    // that one is not covered until this bound moves.
    for (int i = 0; i <= static_cast<int>(Glyph::xmarkCircleFill); ++i) {
        const auto glyph = static_cast<Glyph>(i);
        const std::string_view name = symbolName(glyph);
        EXPECT_EQ(glyphNamed(name), glyph) << name;
        EXPECT_TRUE(font.supportsCharacter(glyphCharacter(glyph))) << name;
    }
}

// Matching is exact: a different case, a trailing dot or space, or just the first part of a name
// finds nothing.
TEST(GlyphTest, NamesOutsideTheTableHaveNoGlyph) {
    for (const char* name : {"", "pin.", "Pin", "pin.fill ", "chevron"})
        EXPECT_EQ(glyphNamed(name), std::nullopt) << name;
}

}  // namespace
}  // namespace korvane
