/*
 * Exercises a ToolButton without a real pointer: enter and leave events are sent by hand, and the
 * outcome is read from the button's state or from a rendered image. Colour, hover circle, label
 * and click area are each checked this way.
 */
#include "app/views/common/ToolButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <QTextDocument>

#include "app/views/common/Palette.h"

namespace korvane {
namespace {

// sendEvent() delivers at once, so the button's state can be checked on the next line. The three
// points are the local, scene and global position.
void hover(ToolButton& button, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(13, 13), QPointF(13, 13), QPointF(13, 13));
        QApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
    }
}

// The black fill makes a translucent white layer visible as grey, and leaving out the window
// background keeps untouched pixels at exactly 0.
QImage picture(ToolButton& button) {
    QImage image(26, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Being active outranks hovering: violet stays violet under the pointer, while an inactive glyph
// turns from quiet to white.
TEST(ToolButtonTest, GlyphColourFollowsActiveThenHover) {
    struct Case {
        ToolActive active;
        bool hovering;
        QColor colour;
    };
    const Case cases[] = {
        {ToolActive::off, false, palette::quiet()},
        {ToolActive::off, true, Qt::white},
        {ToolActive::on, false, palette::violet()},
        {ToolActive::on, true, palette::violet()},
    };
    for (const Case& c : cases) {
        ToolButton button(Glyph::pin, "Закрепить", c.active, {});
        hover(button, c.hovering);
        EXPECT_EQ(button.hovering(), c.hovering);
        EXPECT_EQ(button.glyphColour(), c.colour);
    }
}

// No leave or enter event falls between setActive() and the checks, so the new colour must apply
// without the pointer moving and the hover state must survive the change.
TEST(ToolButtonTest, ActiveChangeUnderThePointerSwitchesAtOnceAndKeepsTheCircle) {
    ToolButton button(Glyph::archivebox, "Архив панели", ToolActive::off, {});
    const QImage idle = picture(button);
    hover(button, true);
    EXPECT_EQ(button.glyphColour(), QColor(Qt::white));
    button.setActive(ToolActive::on);
    EXPECT_EQ(button.glyphColour(), palette::violet());
    // The hover circle lightens a corner of the circle that the glyph does not reach.
    const QImage hovered = picture(button);
    EXPECT_EQ(qGray(idle.pixel(13, 3)), 0);
    EXPECT_GT(qGray(hovered.pixel(13, 3)), 15);
    hover(button, false);
    EXPECT_EQ(qGray(picture(button).pixel(13, 3)), 0);
}

// The label holds markup characters on purpose. The accessible name carries them unchanged, while
// the tooltip must be escaped so that Qt displays the tags instead of applying them.
TEST(ToolButtonTest, LabelIsTooltipAndAccessibleNameAndTheSquareClicks) {
    int clicks = 0;
    ToolButton button(Glyph::xmark, "Закрыть <b>&</b>", ToolActive::off, [&] { ++clicks; });
    EXPECT_EQ(button.size(), QSize(26, 26));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Закрыть <b>&</b>"));
    // Shown as markup (so entities resolve), reading exactly the label.
    EXPECT_TRUE(Qt::mightBeRichText(button.toolTip()));
    // QTextDocument interprets the tooltip's markup, so its plain text is what a reader would see.
    QTextDocument shown;
    shown.setHtml(button.toolTip());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("Закрыть <b>&</b>"));
    // A click does not take the keyboard focus from another widget.
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    // The corners of a 26 × 26 square run from 0 to 25; the whole square must respond, not just
    // the round part that lights up.
    for (const QPoint corner : {QPoint(0, 0), QPoint(25, 25), QPoint(13, 13)})
        QTest::mouseClick(&button, Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks, 3);
}

}  // namespace
}  // namespace korvane
