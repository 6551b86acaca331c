/*
 * Checks the window that carries the panel or the island: its frame and content, its window flags,
 * and the rounded shape it is cut to when there is no compositor. The role given at construction
 * decides about focus and about which corners are cut. The tests run offscreen, so windows report
 * a masked shape; maskFor() is static and is tested on its own before the last test compares it
 * with the mask of a shown window.
 */
#include "platform/qt/QtPanelWindow.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace korvane {
namespace {

TEST(QtPanelWindowTest, HostsItsContentAtTheFrameItIsGiven) {
    // Created without a parent: the window takes it over as a child of its own widget, so the test
    // must not delete it.
    auto* content = new QLabel("content");
    QtPanelWindow window(WindowRole::panel, content);
    EXPECT_FALSE(window.visible());
    window.setFrame(ScreenRect{100, 30, 412, 492});
    window.show(WindowFocus::keep);
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(window.frame(), (ScreenRect{100, 30, 412, 492}));
    EXPECT_EQ(content->parentWidget(), window.widget());
    // The content's geometry is relative to the window, so the frame's offset of 100, 30 becomes
    // 0, 0 and its size is filled completely.
    EXPECT_EQ(content->geometry(), QRect(0, 0, 412, 492));
    window.hide();
    EXPECT_FALSE(window.visible());

    // A screen smaller than the margins gives an empty frame: kept, and shown without harm.
    window.setFrame(ScreenRect{2, 30, 0, 0});
    window.show(WindowFocus::keep);
    EXPECT_EQ(window.frame(), (ScreenRect{2, 30, 0, 0}));
}

TEST(QtPanelWindowTest, IsAFramelessToolAboveOthersAndTheIslandNeverTakesFocus) {
    QtPanelWindow panel(WindowRole::panel, nullptr);
    QtPanelWindow island(WindowRole::island, nullptr);
    for (QtPanelWindow* window : {&panel, &island}) {
        const Qt::WindowFlags flags = window->widget()->windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        // Window types share bits with one another, so the type field is masked out and compared
        // as a whole instead of testing one flag.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_TRUE(window->widget()->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    EXPECT_FALSE(panel.widget()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(island.widget()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST(QtPanelWindowTest, ReplacingTheContentDeletesTheOldOne) {
    // QPointer becomes null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<QWidget> first = new QLabel("first");
    QtPanelWindow window(WindowRole::island, first);
    window.setFrame(ScreenRect{0, 0, 60, 24});
    auto* second = new QLabel("second");
    window.setContent(second);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.content(), second);
    // The new content gets the size of the current frame, though setFrame() is not called again.
    EXPECT_EQ(second->geometry(), QRect(0, 0, 60, 24));
}

// Without a compositor the corners are cut: the panel on all four, the island (hanging from
// the screen's top) only at the bottom.
TEST(QtPanelWindowTest, MaskCutsTheRoundedCornersOfEachRole) {
    struct Row {
        WindowRole role;
        QSize size;
        QPoint point;
        bool kept;
    };
    // Pixels run from 0 to size - 1, so the far corner of 412 x 492 is 411, 491. For the point 5,
    // 5 the arc's centre is 22, 22: the squared distance is 17 * 17 * 2 = 578, more than 22 * 22 =
    // 484, so it is cut.
    const Row rows[] = {
        {WindowRole::panel, {412, 492}, {0, 0}, false},
        {WindowRole::panel, {412, 492}, {411, 0}, false},
        {WindowRole::panel, {412, 492}, {0, 491}, false},
        {WindowRole::panel, {412, 492}, {411, 491}, false},
        {WindowRole::panel, {412, 492}, {5, 5}, false},  // inside the 22 px corner arc
        {WindowRole::panel, {412, 492}, {22, 0}, true},  // where the straight edge starts
        {WindowRole::panel, {412, 492}, {0, 246}, true},
        {WindowRole::panel, {412, 492}, {206, 246}, true},
        {WindowRole::island, {60, 24}, {0, 0}, true},
        {WindowRole::island, {60, 24}, {59, 0}, true},
        {WindowRole::island, {60, 24}, {0, 23}, false},
        {WindowRole::island, {60, 24}, {59, 23}, false},
        {WindowRole::island, {60, 24}, {30, 23}, true},
    };
    for (const Row& row : rows) {
        const QRegion mask = QtPanelWindow::maskFor(row.role, row.size);
        EXPECT_EQ(mask.contains(row.point), row.kept)
            << (row.role == WindowRole::panel ? "panel " : "island ") << row.point.x() << ","
            << row.point.y();
        // No part of the mask may reach beyond the window, whatever the role.
        EXPECT_TRUE(QRect(QPoint(0, 0), row.size).contains(mask.boundingRect()));
    }
    EXPECT_TRUE(QtPanelWindow::maskFor(WindowRole::panel, QSize(0, 0)).isEmpty());
}

TEST(QtPanelWindowTest, WithoutACompositorTheWindowIsMaskedToItsShape) {
    QtPanelWindow window(WindowRole::panel, nullptr);
    ASSERT_EQ(window.shape(), WindowShape::masked);  // offscreen: no X server, no compositor
    window.setFrame(ScreenRect{0, 0, 300, 200});
    window.show(WindowFocus::keep);
    EXPECT_EQ(window.widget()->mask(), QtPanelWindow::maskFor(WindowRole::panel, QSize(300, 200)));
}

}  // namespace
}  // namespace korvane
