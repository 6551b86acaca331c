/*
 * Checks how one quota window is drawn: the tone it takes, the share left, the countdown, the bar
 * and the details that a click opens. A row is given a window, its report, a warning threshold and
 * the current time through update(), and the tests read the resulting labels, the bar and even the
 * painted pixels. The time is passed in, so countdowns are exact and nothing waits. The same row
 * is updated twice in one test to show that its open state belongs to the row and not to the data.
 * The bar's own limits are tested separately at the end.
 */
#include "app/views/tabs/PeriodRow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "app/views/tabs/LimitsHarness.h"
#include "app/views/tabs/UsageBar.h"
#include "app/views/tabs/UsageFormat.h"

namespace korvane {
namespace {

const Date kNow = dateFromUnix(1797678300);  // 2026-12-19 11:05:00 UTC

using testing::named;

QStringList texts(const QWidget& widget) {
    return testing::shownTexts(widget);
}

// The warning line lies at 100 minus the threshold and belongs to the warning side: with a
// threshold of 20, a use of 80 is orange and 79.99 is mint. Stale data is quiet at any use, so 120
// is not red when stale.
TEST(PeriodRowTest, ToneIsTheFirstMatchOfStaleExhaustedWarningAndFine) {
    struct Case {
        const char* name;
        double used;
        bool stale;
        int threshold;
        UsageTone tone;
    } cases[] = {
        {"stale wins over exhausted", 120, true, 20, UsageTone::quiet},
        {"stale wins over fine", 10, true, 20, UsageTone::quiet},
        {"exactly 100", 100, false, 20, UsageTone::red},
        {"above 100", 130, false, 20, UsageTone::red},
        {"exactly 100 - threshold", 80, false, 20, UsageTone::orange},
        {"just below the line", 79.99, false, 20, UsageTone::mint},
        {"threshold 50 at 50", 50, false, 50, UsageTone::orange},
        {"threshold 50 below", 49.5, false, 50, UsageTone::mint},
        {"negative use", -5, false, 20, UsageTone::mint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(periodTone(c.used, c.stale, c.threshold), c.tone) << c.name;
}

// The row shows what is left, not what is used: 42 used gives 58% and a bar of 0.58. Use beyond
// 100 reads the same as exactly 100. The 300-minute window is titled as 5 hours, and 7500 seconds
// make 2 h 5 min.
TEST(PeriodRowTest, ShowsShareLeftCountdownAndBarInTheRowsTone) {
    UsageFormat format(QLocale::c(), "UTC");
    UsageReport report;
    report.origin = UsageOrigin::localSnapshot;
    struct Case {
        double used;
        const char* remaining;
        UsageTone tone;
        double bar;
    } cases[] = {
        {42, "Осталось 58%", UsageTone::mint, 0.58},
        {80, "Осталось 20%", UsageTone::orange, 0.20},
        {100, "0% · Исчерпан", UsageTone::red, 0.0},
        {140, "0% · Исчерпан", UsageTone::red, 0.0},
    };
    for (const Case& c : cases) {
        PeriodRow row(format);
        row.resize(300, 40);
        row.update({300, c.used, kNow + 7500}, report, 20, kNow);
        const QStringList shown = texts(row);
        EXPECT_TRUE(shown.contains("5 часов")) << c.used;
        EXPECT_TRUE(shown.contains(c.remaining)) << c.used;
        EXPECT_TRUE(shown.contains("Сброс через 2 ч 5 мин")) << c.used;
        EXPECT_EQ(row.tone(), c.tone) << c.used;
        auto* bar = named<UsageBar>(&row, "periodBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->colour(), toneColour(c.tone));
        // Clamped here because value() may lie outside 0 to 1 for a use of 140. The bar limits
        // what it draws in filledWidth(), which UsageBarTest checks.
        EXPECT_NEAR(std::clamp(bar->value(), 0.0, 1.0), c.bar, 1e-9) << c.used;
    }
}

// Pixels of `image` within a small distance of `colour`.
int pixelsNear(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The distance is the sum of the three channel differences and must stay under 40;
            // alpha is ignored. Against (255, 0, 0), the pixel (250, 10, 10) is 25 away and
            // counts, while (235, 10, 10) is exactly 40 away and does not.
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) <
                40)
                ++count;
        }
    return count;
}

TEST(PeriodRowTest, TheShareLeftIsDrawnInTheRowsToneInsideItsButton) {
    UsageFormat format(QLocale::c(), "UTC");
    UsageReport report;
    PeriodRow row(format);
    row.resize(320, 40);
    row.update({300, 100, kNow + 60}, report, 20, kNow);
    row.show();
    auto* remaining = named<QWidget>(&row, "periodRemaining");
    ASSERT_NE(remaining, nullptr);
    const QImage drawn = remaining->grab().toImage();
    // Smoothed glyph edges blend with the background, so only a modest number of near-red pixels
    // is required. The white count catches a label painted in white instead of the row's tone.
    EXPECT_GT(pixelsNear(drawn, toneColour(UsageTone::red)), 20);
    EXPECT_EQ(pixelsNear(drawn, Qt::white), 0);
}

TEST(PeriodRowTest, AClickOpensTheDetailsWhichSurviveUpdates) {
    UsageFormat format(QLocale::c(), "UTC");
    UsageReport report;
    report.origin = UsageOrigin::localSnapshot;
    report.updated = kNow - 120;
    PeriodRow row(format);
    row.update({10080, 30, kNow + 86400}, report, 20, kNow);
    // Needed before the isVisible() checks below, which are false for any child until its window
    // is shown.
    row.show();
    auto* details = row.findChild<QWidget*>("periodDetails");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isVisible());

    auto* header = row.findChild<QAbstractButton*>("periodHeader");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->accessibleDescription(), "Показать время сброса и источник");
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(row.expanded());
    EXPECT_TRUE(details->isVisible());
    // The reset is a day after kNow, hence 20 December at 11:05, and the data was received 120
    // seconds before kNow, hence 11:03.
    const QStringList shown = texts(*details);
    EXPECT_TRUE(shown.contains("20 дек., 11:05 UTC"));
    EXPECT_TRUE(shown.contains("Локальный снимок"));
    EXPECT_TRUE(shown.contains("Получено"));
    EXPECT_TRUE(shown.contains("19 дек., 11:03 UTC"));

    // A refresh without a received time keeps the box open and drops that line.
    report.updated.reset();
    row.update({10080, 35, kNow + 86400}, report, 20, kNow);
    EXPECT_TRUE(details->isVisible());
    EXPECT_FALSE(texts(*details).contains("Получено"));
    EXPECT_TRUE(texts(*details).contains("Сброс"));
    EXPECT_TRUE(texts(*details).contains("Источник"));

    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_FALSE(details->isVisible());
}

// A value of 0.25 fills 50 of the 200 pixels, and anything past either end stops at that end. NaN
// needs a case of its own: it compares false with both bounds, so std::clamp alone would pass it
// through. Setting the bar must leave the height at 4.
TEST(UsageBarTest, FillIsClampedToTheTrack) {
    struct Case {
        double value;
        double filled;
    } cases[] = {{-0.4, 0}, {0, 0}, {0.25, 50}, {1, 200}, {1.7, 200}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        UsageBar bar;
        bar.resize(200, 4);
        bar.setBar(c.value, Qt::red);
        EXPECT_DOUBLE_EQ(bar.filledWidth(), c.filled) << c.value;
        EXPECT_EQ(bar.height(), 4);
    }
}

}  // namespace
}  // namespace korvane
