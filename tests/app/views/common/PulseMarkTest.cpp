/*
 * Checks the mark twice, first as the rectangles that PulseMark::bars() reports and then as pixels
 * of the rendered widget, using those rectangles to choose where to sample.
 */
#include "app/views/common/PulseMark.h"

#include <gtest/gtest.h>

#include <QImage>

#include "app/views/common/Palette.h"

namespace korvane {
namespace {

TEST(PulseMarkTest, FourCentredBarsOfFixedHeights) {
    const auto bars = PulseMark::bars();
    const double heights[] = {8, 18, 12, 6};
    for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_DOUBLE_EQ(bars[i].width(), 3);
        EXPECT_DOUBLE_EQ(bars[i].height(), heights[i]);
        // A shared centre at 9 puts the 18-high bar at 0–18 and the 6-high one at 6–12.
        EXPECT_DOUBLE_EQ(bars[i].center().y(), 9);
        if (i > 0) {
            EXPECT_DOUBLE_EQ(bars[i].left() - bars[i - 1].right(), 2.5);
        }
    }
    // 4 × 3 of bars plus 3 × 2.5 of gaps.
    EXPECT_DOUBLE_EQ(bars[3].right() - bars[0].left(), 19.5);
}

TEST(PulseMarkTest, EachBarRunsFromMintToViolet) {
    PulseMark mark;
    // 20 × 18 points at ratio 2, hence the factor 2 on every bar coordinate below.
    QImage image(40, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRectF tall = PulseMark::bars()[1];
    // Row 18 is half the image's height. Both samples lie just inside the tall bar's edges, where
    // the gradient's two ends differ most.
    const QColor left = image.pixelColor(int(tall.left() * 2) + 1, 18);
    const QColor right = image.pixelColor(int(tall.right() * 2) - 2, 18);
    EXPECT_GT(left.green(), right.green());  // mint is greener
    EXPECT_LT(left.blue(), right.blue());    // violet is bluer
    EXPECT_EQ(image.pixelColor(int(tall.center().x() * 2), 1).alpha(), 255);
    // The short last bar leaves its top empty.
    EXPECT_EQ(image.pixelColor(int(PulseMark::bars()[3].center().x() * 2), 4).alpha(), 0);
}

}  // namespace
}  // namespace korvane
