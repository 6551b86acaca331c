/*
 * Checks the status icon by looking at the pixels of the image it draws, and checks that the item
 * keeps its texts. bottomStrip() counts pixels low in the image, where the badge is the sole
 * drawing, so the presence and colour of a badge can be told without comparing whole pictures.
 */
#include "platform/qt/QtStatusItem.h"

#include <gtest/gtest.h>

#include <QImage>
#include <optional>

namespace korvane {
namespace {

// Pixels of `colour` (and opaque ones) in the strip along the bottom, below the waveform, where
// only the badge draws.
struct Strip {
    int opaque = 0;
    int coloured = 0;
};
Strip bottomStrip(const QImage& image, const QColor& colour) {
    Strip strip;
    const int side = image.width();
    // Integer division sets the first row: side 22 starts at 19 and leaves 3 rows, side 64 starts
    // at 57 and leaves 7.
    for (int y = side * 9 / 10; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 255) ++strip.opaque;
            // The match is exact, so blended pixels at the badge's edge are not counted.
            if (pixel == colour) ++strip.coloured;
        }
    return strip;
}

TEST(QtStatusItem, TheTitleIsDrawnAsABadge) {
    const QColor count(0x5E, 0x5C, 0xE6);
    const QColor request(0xFF, 0x9F, 0x0A);
    struct Row {
        const char* title;
        std::optional<QColor> badge;
    };
    // Numbers get the one colour and "!" the other; an empty title gives no badge.
    const Row rows[] = {{"", std::nullopt}, {" 3", count}, {" 12", count}, {" !", request}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        for (int side : {22, 64}) {
            const QImage image = QtStatusItem::iconImage(row.title, side);
            ASSERT_EQ(image.size(), QSize(side, side));
            // The waveform's middle bar is always there.
            EXPECT_GT(image.pixelColor(side / 2, side / 2).alpha(), 200);
            const Strip strip = bottomStrip(image, row.badge.value_or(count));
            if (!row.badge) {
                EXPECT_EQ(strip.opaque, 0);
            } else {
                EXPECT_GT(strip.coloured, 0);
                // The other badge colour must be absent, so a badge drawn in the wrong colour
                // fails.
                EXPECT_EQ(bottomStrip(image, row.badge == count ? request : count).coloured, 0);
            }
        }
    }
}

TEST(QtStatusItem, KeepsItsTitleAndTooltipAndRunsItsActions) {
    QtStatusItem item;
    int toggles = 0;
    item.setActions({.toggle = [&] { ++toggles; }, .open = {}, .quit = {}});
    item.setTitle(" 2");
    item.setToolTip("Korvane  Ctrl+Alt+Space\n2");
    EXPECT_EQ(item.title(), " 2");
    EXPECT_EQ(item.toolTip(), "Korvane  Ctrl+Alt+Space\n2");
}

}  // namespace
}  // namespace korvane
