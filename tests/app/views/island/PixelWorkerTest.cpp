/*
 * Drives pixel workers on fake time and compares what they paint, as cell grids, with frames
 * rendered directly for the same activity and step. The workers share one ticker, which owns the
 * current step, and one frame store, which counts its renders; each worker picks its loop from its
 * activity. A worker plays only while its window is shown, its activity has something running,
 * motion is full and its loop is complete. In the other cases it shows the picture of step 0.
 */
#include "app/views/island/PixelWorker.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "app/views/island/WorkerFrame.h"
#include "app/views/island/WorkerGrid.h"
#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using testing::workerGrid;

// Paints the worker into 42 × 36 device pixels, 21 × 18 logical at ratio 2, the size workerGrid
// reads. The fill is needed because a new QImage holds undefined pixels. DrawChildren without
// DrawWindowBackground leaves the background out, so empty cells stay transparent and read as '.'.
QImage picture(PixelWorker& worker) {
    QImage image(42, 36, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    worker.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PixelWorkerTest : public ::testing::Test {
  protected:
    // A worker in a window of its own; the window starts hidden.
    PixelWorker& addWorker(IslandActivity activity) {
        windows.push_back(std::make_unique<QWidget>());
        auto* worker = new PixelWorker(ticker, frames, windows.back().get());
        worker->configure(activity);
        return *worker;
    }

    // The declaration order matters: the ticker is built on the clock and scheduler, and the
    // windows, which own the workers as children, are destroyed first, while the ticker and frames
    // the workers were given still exist.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    WorkerTicker ticker{clock, scheduler};
    WorkerFrames frames;
    std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(PixelWorkerTest, ReducedMotionShowsTheStillFirstFrameWhileRunning) {
    ticker.setMotion(Motion::reduced);
    PixelWorker& worker = addWorker({3, 0, false});
    windows[0]->show();
    clock.advance(0.5);
    EXPECT_FALSE(worker.playing());
    EXPECT_FALSE(ticker.ticking());
    EXPECT_EQ(workerGrid(picture(worker)), workerGrid(renderWorkerFrame({3, 0, false}, 0)));
    EXPECT_EQ(frames.renders(), 0);  // nothing animates, nothing is rendered ahead

    // The desktop lets motion back in: the same worker starts playing at once.
    ticker.setMotion(Motion::full);
    EXPECT_TRUE(worker.playing());
    EXPECT_TRUE(ticker.ticking());
}

// The two play different loops, typing and unread, yet share the step. A step counted from each
// worker's own start would leave the second one six steps behind after that second.
TEST_F(PixelWorkerTest, TwoWorkersStartedASecondApartShowTheSameStep) {
    PixelWorker& first = addWorker({2, 0, false});
    windows[0]->show();
    scheduler.advance(1.0);
    PixelWorker& second = addWorker({1, 0, true});
    windows[1]->show();
    // Covers 3 seconds, or 18 steps, in tenths, so the samples also fall between step changes.
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(first.shownStep(), second.shownStep());
        EXPECT_EQ(first.shownStep(), ticker.step());
        // What each one shows is its own loop's frame of that step.
        EXPECT_EQ(workerGrid(picture(second)),
                  workerGrid(renderWorkerFrame({1, 0, true}, ticker.step())));
        scheduler.advance(0.1);
    }
    EXPECT_EQ(scheduler.pendingTimers(), 1u);  // one ticker for both
}

TEST_F(PixelWorkerTest, TickerStepsAtEachSixthOfASecondAndStopsWhileNothingShows) {
    PixelWorker& worker = addWorker({1, 0, false});
    EXPECT_FALSE(ticker.ticking());  // created hidden: the first picture, no timer
    EXPECT_EQ(worker.shownStep(), 0);
    windows[0]->show();
    ASSERT_TRUE(worker.playing());
    const int start = ticker.step();
    // One full loop of 24 steps, 4 seconds long, so the modulo is exercised: from start 20, the
    // fourth step gives 0.
    for (int i = 1; i <= 24; ++i) {
        scheduler.advance(1.0 / 6);
        EXPECT_EQ(ticker.step(), (start + i) % 24);
    }

    windows[0]->hide();
    EXPECT_FALSE(worker.playing());
    EXPECT_FALSE(ticker.ticking());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    windows[0]->show();
    EXPECT_TRUE(ticker.ticking());

    // Nothing running: the still pose, and the ticker stops again.
    worker.configure({0, 1, false});
    EXPECT_FALSE(ticker.ticking());
    EXPECT_EQ(workerGrid(picture(worker)), workerGrid(renderWorkerFrame({0, 1, false}, 0)));
}

TEST_F(PixelWorkerTest, EachLoopRendersOnceForAllWorkers) {
    PixelWorker& a = addWorker({1, 0, false});
    PixelWorker& b = addWorker({5, 0, false});
    windows[0]->show();
    windows[1]->show();
    // Both workers type, so the 24 steps are rendered once, not 48 times. The unread and waiting
    // loops below add 24 each, which makes 72; going back to typing adds nothing.
    EXPECT_EQ(frames.renders(), 24);
    a.configure({2, 0, true});
    b.configure({1, 3, false});
    a.configure({1, 0, false});
    EXPECT_EQ(frames.renders(), 72);
    // With agents running, a waiting one outranks an unread result, and plain typing is what
    // remains.
    EXPECT_EQ(workerLoop({4, 2, true}), WorkerLoop::waiting);
    EXPECT_EQ(workerLoop({4, 0, true}), WorkerLoop::unread);
    EXPECT_EQ(workerLoop({4, 0, false}), WorkerLoop::typing);
}

TEST(PixelWorkerLoopTest, ALoopMissingAFrameNeverPlaysAndShowsItsFirstImage) {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    WorkerTicker ticker{clock, scheduler};
    WorkerFrames frames([](const IslandActivity& activity, int step) {
        // One null image among the 24 rules out the whole loop, even though the other frames are
        // good.
        return step == 5 ? QImage() : renderWorkerFrame(activity, step);
    });
    QWidget window;
    auto* worker = new PixelWorker(ticker, frames, &window);
    worker->configure({1, 0, false});
    window.show();
    scheduler.advance(2.0);
    EXPECT_FALSE(worker->playing());
    EXPECT_FALSE(ticker.ticking());
    EXPECT_EQ(workerGrid(picture(*worker)), workerGrid(renderWorkerFrame({1, 0, false}, 0)));
}

TEST_F(PixelWorkerTest, NarrowScaleShrinksAboutTheCentre) {
    PixelWorker& worker = addWorker({0, 0, false});
    // Cells shrink from 3 px to 2 px, so the grid is 24 px high with 6 px free above it. Pixel
    // (21, 2) was in the tip and (4, 16) in the ear, column 1 of row 5, at full size; both must
    // now be empty.
    worker.setScale(2.0 / 3);
    const QImage image = picture(worker).convertToFormat(QImage::Format_ARGB32);
    // The antenna tip (cells 6–7 of row 0) moves from x 18–24 to 20–24 and down to y 6.
    EXPECT_EQ(qAlpha(image.pixel(21, 2)), 0);
    EXPECT_EQ(image.pixel(21, 7), palette::violet().rgba());
    EXPECT_EQ(qAlpha(image.pixel(4, 16)), 0);  // the left ear moved inwards
}

}  // namespace
}  // namespace korvane
