/*
 * Gives a label less and less of the width its text needs and checks which of two measures it
 * takes: scaling the font down, or cutting the text with an ellipsis. Widths are derived from the
 * measured text, so the cases do not depend on the font's exact metrics.
 */
#include "app/views/common/ElidedLabel.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>

#include "app/views/common/Fonts.h"

namespace korvane {
namespace {

TEST(ElidedLabelTest, ShrinksToItsFloorBeforeTruncating) {
    const QString text = QStringLiteral("Запросы · 12");
    // Measured with the same font the label gets below; otherwise the shares would not match the
    // scales.
    const QFont font = textFont(11, QFont::DemiBold);
    const double full = QFontMetricsF(font).horizontalAdvance(text);
    const struct {
        const char* name;
        double minimumScale;
        double share;  // of the full width
        double scale;  // 0: at the floor
        bool whole;
    } cases[] = {
        {"room to spare", 0.85, 1.2, 1, true},
        {"shrinks to fit", 0.85, 0.9, 0.9, true},
        {"at the floor, truncated", 0.85, 0.6, 0.85, false},
        {"no shrinking set", 1, 0.9, 1, false},
    };
    // At 0.9 of the width a scale of 0.9 is enough and the text stays whole. At 0.6 the floor of
    // 0.85 is still too wide, so the text is cut at that scale. With a minimum of 1 it is cut at
    // full size.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElidedLabel label(Qt::ElideRight);
        label.setFont(font);
        label.setText(text);
        label.setMinimumScale(c.minimumScale);
        // Rounding up to a whole pixel makes the label slightly wider than the share, one reason
        // the scale below is compared with a tolerance.
        label.resize(static_cast<int>(std::ceil(full * c.share)), label.sizeHint().height());
        EXPECT_NEAR(label.shownScale(), c.scale, 0.01);
        EXPECT_EQ(label.shownText() == text, c.whole) << label.shownText().toStdString();
        if (!c.whole) {
            EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
        }
        // The full text stays the accessible name whatever shows.
        EXPECT_EQ(label.accessibleName(), text);
    }
}

}  // namespace
}  // namespace korvane
