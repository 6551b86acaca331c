/*
 * Covers the small island in its two forms: a capsule whose width follows its content, and a notch
 * island with a wing on either side. An IslandIndicator holds the activity and the request flag;
 * views read it and follow its later changes, so tests alter the indicator and then ask an
 * existing view again. The rule that picks the signal is a free function and is tested by itself.
 * Callbacks for clicks and placement requests merely count, and the worker's ticker runs on a fake
 * clock.
 */
#include "app/views/island/MiniIsland.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QTest>

#include "app/views/common/Palette.h"
#include "app/views/island/PixelWorker.h"
#include "app/views/island/WorkerFrames.h"
#include "app/views/island/WorkerTicker.h"
#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using Kind = IslandSignal::Kind;

// Takes its size from the activity, as the island expects, so build it after setActivity(). The
// trailing 0 is the wing width: a capsule has none.
IslandPlacement capsule(const IslandActivity& activity) {
    const IslandSize size = activity.size();
    return {{100, 0, size.width, size.height}, 0};
}

// Two wings around a middle part 180 wide: side 40 gives 260 in all, side 20 gives 220.
IslandPlacement notch(double side) {
    return {{100, 0, 2 * side + 180, 32}, side};
}

class MiniIslandTest : public ::testing::Test {
  protected:
    // Every island of a test shares the fixture's indicator and counters, so one change reaches
    // all views that are alive. They are locals of the test body and are gone before the fixture's
    // members are destroyed.
    std::unique_ptr<MiniIsland> island(IslandPlacement placement) {
        return std::make_unique<MiniIsland>(
            indicator, placement, [this] { ++toggles; }, [this] { ++placements; }, ticker, frames);
    }

    // Order matters: scheduler and ticker keep to the clock declared before them, and destruction
    // runs the other way round.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    WorkerTicker ticker{clock, scheduler};
    WorkerFrames frames;
    IslandIndicator indicator;
    int toggles = 0;
    int placements = 0;
};

// The order is request, waiting, running count, unread dot, idle. So 150 running with 3 waiting
// shows waiting, and 99 running with unread shows the count. Counts are capped by width: above 9 a
// narrow island shows 9+, above 99 a standard one shows 99+. Activity is written as running,
// waiting, unread.
TEST(IslandSignalTest, FirstMatchingRuleWins) {
    struct Case {
        IslandActivity activity;
        HasRequest request;
        IslandWidth width;
        IslandSignal signal;
    };
    const Case cases[] = {
        {{150, 3, true}, HasRequest::yes, IslandWidth::standard, {Kind::request, ""}},
        {{150, 3, true}, HasRequest::no, IslandWidth::standard, {Kind::waiting, ""}},
        {{0, 1, false}, HasRequest::no, IslandWidth::narrow, {Kind::waiting, ""}},
        {{0, 0, true}, HasRequest::no, IslandWidth::standard, {Kind::unreadDot, ""}},
        {{0, 0, false}, HasRequest::no, IslandWidth::standard, {Kind::idle, ""}},
        {{12, 0, false}, HasRequest::no, IslandWidth::narrow, {Kind::count, "9+"}},
        {{12, 0, false}, HasRequest::no, IslandWidth::standard, {Kind::count, "12"}},
        {{9, 0, false}, HasRequest::no, IslandWidth::narrow, {Kind::count, "9"}},
        {{150, 0, false}, HasRequest::no, IslandWidth::narrow, {Kind::count, "9+"}},
        {{150, 0, false}, HasRequest::no, IslandWidth::standard, {Kind::count, "99+"}},
        {{99, 0, true}, HasRequest::no, IslandWidth::standard, {Kind::count, "99"}},
        {{100, 0, false}, HasRequest::no, IslandWidth::standard, {Kind::count, "99+"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(islandSignal(c.activity, c.request, c.width), c.signal)
            << c.activity.running << " running, " << c.activity.waiting << " waiting";
    }
}

// The width grows by 8 for each further character: 52, 60, 68. With margins of at least 4, the
// 21-wide worker and the gap of 4, the narrowest leaves up to 52 − 8 − 25 = 19 for the count.
TEST_F(MiniIslandTest, CapsuleSizesFitTheirCounts) {
    struct Case {
        int running;
        int width;
        const char* text;
    };
    for (const Case c : {Case{7, 52, "7"}, Case{10, 60, "10"}, Case{150, 68, "99+"}}) {
        indicator.setActivity({c.running, 0, false});
        auto view = island(capsule(indicator.activity()));
        EXPECT_EQ(view->size(), QSize(c.width, 24)) << c.running;
        EXPECT_EQ(view->currentSignal(), (IslandSignal{Kind::count, c.text}));
        // The worker and the count sit inside the capsule, centred, 4 apart.
        const QRectF worker = view->workerBox();
        const QRectF signal = view->signalBox();
        EXPECT_DOUBLE_EQ(worker.width(), 21);
        EXPECT_DOUBLE_EQ(signal.left() - worker.right(), 4);
        EXPECT_GE(worker.left(), 4) << c.running;
        EXPECT_LE(signal.right(), c.width - 4) << c.running;
        // Equal space on the left and right is what centres the pair.
        EXPECT_NEAR(worker.left(), c.width - signal.right(), 0.01);
    }
}

// Unread alone does not widen a capsule: it stays 42 wide, with the worker's centre at 21 and an
// empty signal box. A request does bring the signal out, and in the view that already exists.
TEST_F(MiniIslandTest, CapsuleShowsOnlyTheWorkerWhenNothingRunsOrWaits) {
    indicator.setActivity({0, 0, true});
    auto view = island(capsule(indicator.activity()));
    EXPECT_EQ(view->size(), QSize(42, 24));
    EXPECT_FALSE(view->signalShown());
    EXPECT_TRUE(view->signalBox().isEmpty());
    EXPECT_DOUBLE_EQ(view->workerBox().center().x(), 21);
    indicator.setHasRequest(true);
    EXPECT_TRUE(view->signalShown());
    EXPECT_EQ(view->currentSignal().kind, Kind::request);
}

// With wings of 40 the island is 260 wide, so the worker fills 0–40 and the signal 220–260,
// leaving the middle free. The unread dot, hidden in a capsule, does show here.
TEST_F(MiniIslandTest, NotchIslandSpreadsOverBothWingsAndNarrowShrinksTheWorker) {
    indicator.setActivity({0, 0, true});
    auto standard = island(notch(40));
    EXPECT_TRUE(standard->signalShown());
    EXPECT_EQ(standard->currentSignal().kind, Kind::unreadDot);
    EXPECT_EQ(standard->workerBox(), QRectF(0, 0, 40, 32));
    EXPECT_EQ(standard->signalBox(), QRectF(220, 0, 40, 32));

    indicator.setActivity({12, 0, false});
    auto narrow = island(notch(20));
    EXPECT_TRUE(narrow->narrow());
    EXPECT_EQ(narrow->currentSignal(), (IslandSignal{Kind::count, "9+"}));
    // The first view is still alive and has followed the change; the same 12 fits its standard
    // width but becomes 9+ in the narrow one.
    EXPECT_EQ(standard->currentSignal(), (IslandSignal{Kind::count, "12"}));
}

// With no activity set the signal is idle, drawn as a chevron. Enter and leave events are sent by
// hand and take effect before sendEvent() returns.
TEST_F(MiniIslandTest, IdleChevronTurnsWhiteUnderThePointer) {
    auto view = island(notch(40));
    EXPECT_EQ(view->currentSignal().kind, Kind::idle);
    EXPECT_EQ(view->chevronColour(), palette::quiet());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_EQ(view->chevronColour(), QColor(Qt::white));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_EQ(view->chevronColour(), palette::quiet());
}

// A view cannot place itself; it calls back when its size no longer fits. Going from 9 to 10 adds
// a digit and so triggers the call, while a change of the unread flag does not.
TEST_F(MiniIslandTest, CapsuleAsksForAPlacementWhenItsSizeChangesNotchDoesNot) {
    indicator.setActivity({9, 0, false});
    auto capsuleView = island(capsule(indicator.activity()));
    auto notchView = island(notch(40));
    indicator.setActivity({9, 0, true});  // same size
    EXPECT_EQ(placements, 0);
    indicator.setActivity({10, 0, false});  // 52 → 60
    EXPECT_EQ(placements, 1);               // the capsule's call only
    // The notch view goes while the indicator lives on. The next change must then reach the
    // capsule without touching the destroyed view.
    notchView.reset();
    indicator.setActivity({10, 0, true});
    EXPECT_EQ(placements, 1);
}

// The label is rebuilt when the indicator changes: the request sentence is added to a view that
// already exists.
TEST_F(MiniIslandTest, ClickTogglesAndTheLabelSpeaksTheCounts) {
    indicator.setActivity({3, 2, false});
    auto view = island(capsule(indicator.activity()));
    EXPECT_EQ(view->objectName(), QStringLiteral("island"));
    EXPECT_EQ(view->accessibleName(), QStringLiteral("Korvane. В работе 3. Ждут ответа 2"));
    indicator.setHasRequest(true);
    EXPECT_EQ(view->accessibleName(),
              QStringLiteral("Korvane. В работе 3. Ждут ответа 2. Есть запрос в панели"));
    // The first click lands by the top left corner, the second in the middle, where the worker and
    // the signal are drawn.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, 12));
    EXPECT_EQ(toggles, 2);  // the worker lets clicks through
}

TEST_F(MiniIslandTest, ShapeIsSquareAtTheTopAndRoundedAtTheBottom) {
    indicator.setActivity({0, 0, false});
    auto view = island(capsule(indicator.activity()));
    // Rendered at double resolution over transparency, so a cut-off corner shows as alpha 0.
    QImage image(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The comparison includes alpha, so the top corners must be fully opaque black right to the
    // outermost pixel.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 1, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(0, image.height() - 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1).alpha(), 0);
}

}  // namespace
}  // namespace korvane
