/*
 * Checks the worker's drawing cell by cell, without a widget or a ticker. A table gives an
 * activity and a step, the frame is rendered to an image, and workerGrid turns that image back
 * into letters to compare with the expected rows. A last test draws through a painter into an area
 * of other proportions, to fix how the cell size and the grid's position are chosen.
 */
#include "app/views/island/WorkerFrame.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/views/island/WorkerGrid.h"

namespace korvane {
namespace {

using testing::workerGrid;

// One expected picture: 12 strings from top to bottom, 14 letters each, in the alphabet of
// WorkerGrid.h. The activity's values are, in order, the running count, the waiting count and the
// unread flag.
struct FrameCase {
    const char* name;
    IslandActivity activity;
    int step;
    std::vector<std::string> grid;
};

// The grids also fix what is painted over what. In step 2 the head and body move down one row
// while the hands stay, so the body's last row lands on row 8, where the left hand covers two of
// its cells: "...wwmmmmmm...". In the frames with nothing running, feet take the place of hands
// and keys.
const FrameCase kCases[] = {
    {"running, step 0: typing pose, eyes open, head up, violet tip",
     {3, 0, false},
     0,
     {
         "......vv......",
         "......ll......",
         "...mmmmmmmm...",
         "..mmmmmmmmmm..",
         ".lmdwdddwddml.",
         ".lmdwdddwddml.",
         ".lmddddddddml.",
         "...mmmmmmmm...",
         "...ww.........",
         ".........ww...",
         "..lmmlvvllll..",
         "..............",
     }},
    {"two waiting: orange body and tip, feet, open eyes, exclamation mark",
     {0, 2, false},
     0,
     {
         "......oo......",
         "......ll.....o",
         "...oooooooo..o",
         "..oooooooooo.o",
         ".lodwdddwddol.",
         ".lodwdddwddolo",
         ".loddddddddol.",
         "...oooooooo...",
         "....ll..ll....",
         "..............",
         "..............",
         "..............",
     }},
    {"unread only: violet body, orange tip, closed eyes, feet",
     {0, 0, true},
     0,
     {
         "......oo......",
         "......ll......",
         "...vvvvvvvv...",
         "..vvvvvvvvvv..",
         ".lvddddddddvl.",
         ".lvdvvddvvdvl.",
         ".lvddddddddvl.",
         "...vvvvvvvv...",
         "....ll..ll....",
         "..............",
         "..............",
         "..............",
     }},
    {"idle: violet tip too",
     {0, 0, false},
     0,
     {
         "......vv......",
         "......ll......",
         "...vvvvvvvv...",
         "..vvvvvvvvvv..",
         ".lvddddddddvl.",
         ".lvdvvddvvdvl.",
         ".lvddddddddvl.",
         "...vvvvvvvv...",
         "....ll..ll....",
         "..............",
         "..............",
         "..............",
     }},
    {"running, step 2: head bobs down, tip flashes white, hands and keys stay",
     {1, 0, false},
     2,
     {
         "..............",
         "......ww......",
         "......ll......",
         "...mmmmmmmm...",
         "..mmmmmmmmmm..",
         ".lmdwdddwddml.",
         ".lmdwdddwddml.",
         ".lmddddddddml.",
         "...wwmmmmmm...",
         ".........ww...",
         "..lmmlvvllll..",
         "..............",
     }},
    {"unread loop, step 19: blink, other hand and key, orange tip",
     {1, 0, true},
     19,
     {
         "......oo......",
         "......ll......",
         "...mmmmmmmm...",
         "..mmmmmmmmmm..",
         ".lmddddddddml.",
         ".lmdmmddmmdml.",
         ".lmddddddddml.",
         "...mmmmmmmm...",
         ".........ww...",
         "...ww.........",
         "..llllvvlmml..",
         "..............",
     }},
    {"running with a waiting agent: mint body, tip never white, no exclamation mark",
     {1, 1, false},
     2,
     {
         "..............",
         "......oo......",
         "......ll......",
         "...mmmmmmmm...",
         "..mmmmmmmmmm..",
         ".lmdwdddwddml.",
         ".lmdwdddwddml.",
         ".lmddddddddml.",
         "...wwmmmmmm...",
         ".........ww...",
         "..lmmlvvllll..",
         "..............",
     }},
    {"running, step 7: eyes look right",
     {1, 0, false},
     7,
     {
         "......vv......",
         "......ll......",
         "...mmmmmmmm...",
         "..mmmmmmmmmm..",
         ".lmddwdddwdml.",
         ".lmddwdddwdml.",
         ".lmddddddddml.",
         "...mmmmmmmm...",
         ".........ww...",
         "...ww.........",
         "..llllvvlmml..",
         "..............",
     }},
};

// The comparison has no tolerance: a blended or shifted edge makes a cell '#' and an unexpected
// colour makes it '?', and neither letter occurs in the table.
TEST(WorkerFrameTest, FramesMatchTheirCellGridsExactly) {
    for (const FrameCase& c : kCases) {
        const QImage image = renderWorkerFrame(c.activity, c.step);
        // Stops the test on a wrong size, because workerGrid reads fixed positions up to pixel
        // (41, 35) and would leave a smaller image.
        ASSERT_EQ(image.size(), QSize(42, 36)) << c.name;
        EXPECT_EQ(image.devicePixelRatio(), 2) << c.name;
        EXPECT_EQ(workerGrid(image), c.grid) << c.name;
    }
}

// The cell side is the smaller of 28 / 14 = 2 and 36 / 12 = 3. The grid is then 28 × 24 px, which
// leaves 12 rows of pixels free; centring would put 6 of them above the antenna and make pixel
// (12, 0) empty.
TEST(WorkerFrameTest, CellSideFollowsTheSmallerAxisFromTheTopLeft) {
    // 28 × 36 px: cells of 2 px (the width binds), the grid at the top, the rest empty.
    QImage image(28, 36, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the transparency checks below need a known start.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawWorkerFrame(painter, QSizeF(28, 36), {0, 0, false}, 0);
    // Finishes the painting before the pixels are read.
    painter.end();
    EXPECT_EQ(image.pixel(12, 0), palette::violet().rgba());  // antenna tip, cell (6, 0)
    // Column 11 belongs to cell 5, just left of the tip, so this catches a grid that starts too
    // early or cells that are too wide.
    EXPECT_EQ(image.pixelColor(11, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(14, 30).alpha(), 0);  // below row 12 of 2 px cells
}

}  // namespace
}  // namespace korvane
