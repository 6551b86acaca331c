/*
 * Paints agent icons into off-screen images and reads single pixels back, since the drawing has no
 * other output to compare. An empty AgentArtwork brings out the drawn fallbacks, while one filled
 * through a lambda loader brings out pictures, with no files read in either case. Most checks
 * paint directly through AgentIcon::paint; the last one goes through a live widget.
 */
#include "app/views/common/AgentIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/views/common/Palette.h"

namespace korvane {
namespace {

// The icon drawn at `size` points and `ratio` device pixels per point.
QImage picture(const std::string& source, int size, double ratio, const AgentArtwork& artwork) {
    // Pixels are points times ratio: size 34 at ratio 1 and size 17 at ratio 2 both give a 34 × 34
    // image, which lets the two be compared pixel by pixel.
    const int pixels = int(size * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AgentIcon::paint(painter, source, size, artwork);
    // Painting has to end before the image is converted. The conversion undoes the premultiplied
    // alpha, so a test reads the tint itself and not the tint darkened by its opacity.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Takes device pixels, not points, and cuts off fractions.
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(int(x), int(y));
}

// With nothing in the artwork each source falls back to its symbol and tint. The last row is a
// name with no entry of its own, which gets the terminal symbol and mint.
TEST(AgentIconTest, SourcesWithoutPicturesGetTheirTintedSymbolTile) {
    struct Case {
        const char* source;
        Glyph symbol;
    };
    const Case cases[] = {
        {"Codex", Glyph::chevronLeftForwardslashChevronRight},
        {"Claude Code", Glyph::asterisk},
        {"Claude Chat", Glyph::bubbleLeftFill},
        {"MiniMax Code", Glyph::waveformPath},
        {"Kimi", Glyph::moonStarsFill},
        {"DeepSeek Harness", Glyph::waterWaves},
        {"my-agent", Glyph::terminal},
    };
    AgentArtwork artwork;
    for (const Case& c : cases) {
        const IconFallback fallback = iconFallback(c.source);
        EXPECT_EQ(fallback.symbol, c.symbol) << c.source;
        const QImage image = picture(c.source, 34, 1, artwork);
        // The tile's left edge, away from the glyph: the tint at 13 %.
        const QColor tile = at(image, 2, 17);
        // 13 % of 255 is an alpha of about 33. At that alpha a premultiplied channel has just 33
        // steps of about 0.03 each, hence the wider tolerance for the colours below.
        EXPECT_NEAR(tile.alphaF(), 0.13, 0.01) << c.source;
        EXPECT_NEAR(tile.redF(), fallback.tint.redF(), 0.03) << c.source;
        EXPECT_NEAR(tile.blueF(), fallback.tint.blueF(), 0.03) << c.source;
        EXPECT_EQ(at(image, 0, 0).alpha(), 0) << c.source;  // rounded corner
    }
    EXPECT_EQ(iconFallback("my-agent").tint, palette::mint());
}

TEST(AgentIconTest, OnlyClaudeCodeWearsTheTerminalBadgeOverPictureOrTile) {
    AgentArtwork artwork;
    const QImage codeTile = picture("Claude Code", 34, 1, artwork);
    const QImage chatTile = picture("Claude Chat", 34, 1, artwork);
    // The badge's body (white 0.12, opaque) in the bottom-right corner.
    EXPECT_EQ(at(codeTile, 19, 31).alpha(), 255);
    // A plain tile has an alpha of about 33 here, well under 60, whereas the badge is opaque.
    EXPECT_LT(at(chatTile, 19, 31).alpha(), 60);

    QImage red(96, 96, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // Both sources share one path and one plain red picture, so a difference between the two icons
    // can come from the badge alone.
    artwork.update({{"Claude Code", "/a"}, {"Claude Chat", "/a"}},
                   [&](const std::string&) { return std::optional<QImage>(red); });
    const QImage code = picture("Claude Code", 34, 1, artwork);
    const QImage chat = picture("Claude Chat", 34, 1, artwork);
    EXPECT_EQ(at(code, 10, 10), QColor(Qt::red));
    EXPECT_EQ(at(chat, 10, 10), QColor(Qt::red));
    EXPECT_EQ(at(chat, 19, 31), QColor(Qt::red));
    EXPECT_NE(at(code, 19, 31), QColor(Qt::red));
}

// Painted at ratio 2, so a point of the 34-point design is written as 2 * point. The channel
// values are 0–255, with 1 allowed for rounding.
TEST(AgentIconTest, OpenCodeAlwaysShowsItsDrawnMark) {
    AgentArtwork artwork;
    const QImage image = picture("OpenCode", 34, 2, artwork);
    EXPECT_NEAR(at(image, 2 * 17, 2 * 9).red(), 238, 1);  // the light block
    EXPECT_NEAR(at(image, 2 * 17, 2 * 12).red(), 19, 1);  // top of the small dark rectangle
    EXPECT_NEAR(at(image, 2 * 17, 2 * 20).red(), 75, 1);  // the square laid over its bottom
    EXPECT_NEAR(at(image, 2 * 4, 2 * 17).red(), 19, 1);   // the tile
    EXPECT_EQ(at(image, 2 * 4, 2 * 17).alpha(), 255);
}

TEST(AgentIconTest, SizeSeventeenIsTheThirtyFourDesignAtHalfScale) {
    AgentArtwork artwork;
    for (const char* source : {"Claude Code", "OpenCode", "Kimi"}) {
        const QImage full = picture(source, 34, 1, artwork);
        const QImage half = picture(source, 17, 2, artwork);
        // ASSERT, because the loops below use the bounds of `full` to index `half`.
        ASSERT_EQ(full.size(), half.size());
        int differing = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const QColor a = full.pixelColor(x, y), b = half.pixelColor(x, y);
                // A pixel counts as different when alpha or red is off by more than 24 of 255.
                // Fewer than 12 such pixels out of 34 × 34 = 1156 may remain, about 1 %.
                if (std::abs(a.alpha() - b.alpha()) > 24 || std::abs(a.red() - b.red()) > 24)
                    ++differing;
            }
        EXPECT_LT(differing, 12) << source;  // glyph edges may rasterise a little apart
    }
}

// The icon is built while the artwork is empty and must show a picture that arrives later. It
// follows `artwork` by reference, which is why that is declared first and so destroyed last.
TEST(AgentIconTest, WidgetRedrawsWhenTheArtworkChanges) {
    AgentArtwork artwork;
    AgentIcon icon("Kimi", 17, artwork);
    EXPECT_EQ(icon.size(), QSize(17, 17));
    // Mouse events pass to the widget beneath, so an icon inside a clickable parent does not
    // swallow clicks.
    EXPECT_TRUE(icon.testAttribute(Qt::WA_TransparentForMouseEvents));
    icon.show();
    artwork.update({{"Kimi", "/k"}}, [](const std::string&) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        return std::optional<QImage>(image);
    });
    QImage image(34, 34, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the transparent fill in place, so the blue
    // pixel has to come from the icon's own painting.
    icon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(17, 17), QColor(Qt::blue));
}

}  // namespace
}  // namespace korvane
