/*
 * Calls DarkStyle directly with hand-filled style options, with no scroll bar widget and no
 * visible menu. Scroll bar geometry is checked as numbers; the menu's tick is checked by painting
 * into an image and counting the pixels that were touched.
 */
#include "app/views/common/DarkStyle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>

namespace korvane {
namespace {

// A vertical bar whose track is `length` long. `maximum` is the scroll range and not the content
// length: the content is maximum + page, so 300 and 300 mean half of it shows.
QStyleOptionSlider barOption(int length, int maximum, int page, int position) {
    QStyleOptionSlider bar;
    bar.rect = QRect(0, 0, DarkStyle::kScrollerWidth, length);
    bar.orientation = Qt::Vertical;
    bar.minimum = 0;
    bar.maximum = maximum;
    bar.pageStep = page;
    bar.sliderPosition = position;
    bar.sliderValue = position;
    return bar;
}

TEST(DarkStyleTest, ScrollBarIsAllTrackWithAHandleInProportion) {
    DarkStyle style;
    // Handle height is track × page / (maximum + page): 600 × 300 / 600 = 300. For the long list
    // that gives about 0.2, so the minimum of 24 applies, and at the end the top is 600 − 24 =
    // 576. The handle thus still reaches the end of the track.
    const struct {
        const char* name;
        int maximum, page, position;
        int top, height;  // the handle
    } cases[] = {
        {"half the content shows, at the top", 300, 300, 0, 0, 300},
        {"half, at the end", 300, 300, 300, 300, 300},
        {"a long list keeps a handle to grab", 1000000, 300, 0, 0, 24},
        {"a long list at its end", 1000000, 300, 1000000, 576, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStyleOptionSlider bar = barOption(600, c.maximum, c.page, c.position);
        const QRect handle =
            style.subControlRect(QStyle::CC_ScrollBar, &bar, QStyle::SC_ScrollBarSlider, nullptr);
        EXPECT_EQ(handle.top(), c.top);
        EXPECT_EQ(handle.height(), c.height);
        // No arrows: the ends of the strip page, they never step a line.
        for (const auto part : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &bar, part, nullptr).isEmpty());
        // One pixel in from each end of the 600-long strip, where arrow buttons would usually sit.
        for (const QPoint end : {QPoint(4, 1), QPoint(4, 598)}) {
            const QStyle::SubControl hit =
                style.hitTestComplexControl(QStyle::CC_ScrollBar, &bar, end, nullptr);
            EXPECT_NE(hit, QStyle::SC_ScrollBarAddLine);
            EXPECT_NE(hit, QStyle::SC_ScrollBarSubLine);
        }
    }
}

TEST(DarkStyleTest, MenuShowsATickOnlyWhileAnEntryIsOn) {
    DarkStyle style;
    QMenu menu;
    for (const bool on : {false, true}) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QStyleOptionButton box;
        // initFrom() fills in the rectangle and the state from the menu, so both are set after it,
        // and the on/off flag is added to that state.
        box.initFrom(&menu);
        box.rect = image.rect();
        box.state |= on ? QStyle::State_On : QStyle::State_Off;
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, &menu);
        }
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 0;
        // Checks presence, not shape: an entry that is off must leave all 16 × 16 pixels
        // transparent, without even an empty box.
        EXPECT_EQ(painted > 0, on) << (on ? "on" : "off");
    }
}

}  // namespace
}  // namespace korvane
