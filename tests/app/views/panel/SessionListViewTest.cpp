/*
 * Drives a SessionListView over the harness's model and reads the result back through row ids,
 * scroll values and children found by object name. A test changes the model or sends input to a
 * widget, calls refresh for one turn, and only then checks the list. Sessions are numbered, so an
 * id such as "Codex:s2" is known in advance and a higher number means an older session. State
 * carries over between the steps of a test, so their order matters.
 */
#include "app/views/panel/SessionListView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/views/ViewHarness.h"
#include "app/views/panel/SessionHeading.h"
#include "app/views/panel/SessionRow.h"
#include "app/views/panel/WrappedLabel.h"

namespace korvane {
namespace {

using testing::ViewHarness;

// Both the harness clock and the session dates start from this fixed moment, so ages and sorting
// do not depend on when the tests run.
const Date kNow = dateFromUnix(1.76e9);

// Session n is n minutes old: session(5) is dated 300 seconds before kNow and session(0) exactly
// at kNow. Ascending numbers therefore already run from newest to oldest.
AgentEvent session(int n, Phase phase = Phase::done, std::string source = "Codex") {
    AgentEvent e;
    e.source = std::move(source);
    e.session = "s" + std::to_string(n);
    e.title = "Task " + std::to_string(n);
    e.project = "/w/p" + std::to_string(n);
    e.phase = phase;
    e.date = kNow - 60.0 * n;
    return e;
}

// Numbering starts at 1, which leaves session(0) free for tests that need a newer arrival above
// the others.
std::vector<AgentEvent> sessions(int count) {
    std::vector<AgentEvent> out;
    for (int n = 1; n <= count; ++n)
        out.push_back(session(n));
    return out;
}

// The ViewHarness base is built before the view member, so the model and context exist when the
// view takes them, and the view is destroyed before they are.
struct ListHarness : ViewHarness {
    explicit ListHarness(int height = 300) : ViewHarness(kNow) {
        view.resize(360, height);
        view.show();
    }
    // One turn: the model announces and the list refreshes.
    void refresh() { turn(); }
    QScrollBar& bar() {
        return *view.findChild<QScrollArea*>("sessionScroll")->verticalScrollBar();
    }
    QLineEdit& field() { return *view.findChild<QLineEdit*>("sessionSearch"); }
    // isVisibleTo asks whether the widget would show along with the view, so a hidden ancestor
    // below the view counts as well. A name that is not found gives false, the same answer as a
    // hidden widget.
    bool shown(const char* name) {
        QWidget* w = view.findChild<QWidget*>(name);
        return w && w->isVisibleTo(&view);
    }
    // The top edge of a row in the scrolled content.
    int top(const std::string& id) {
        QWidget* w = view.row(id);
        // Gives -1 for an id without a row, so a missing row is not mistaken for one at the top
        // edge, 0.
        return w ? w->y() : -1;
    }

    SessionListView view{model, context};
};

TEST(SessionListViewTest, RowsAreKeptByIdAcrossRefreshes) {
    ListHarness h;
    // Expanded by choice, because the recent group closes by itself while a session runs, and the
    // second update brings in a running one. Without this the kept row would not be listed.
    h.model.setRecentExpanded(true);
    h.model.update(sessions(3));
    h.refresh();
    // rowIds mixes heading texts with session ids, in display order.
    EXPECT_EQ(h.view.rowIds(),
              (std::vector<std::string>{"Недавние", "Codex:s1", "Codex:s2", "Codex:s3"}));
    SessionRow* kept = h.view.row("Codex:s2");
    // Hover is state of the widget itself, so it is a second sign, beside the pointer, that the
    // row was reused and not rebuilt.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(kept, &enter);

    // The indexes refer to the list before the insert: 1 is s2, renamed, and 2 is s3, removed.
    // Only then does s0 go in front, leaving s0, s1, s2.
    std::vector<AgentEvent> next = sessions(3);
    next[1].title = "Renamed";
    next.erase(next.begin() + 2);
    next.insert(next.begin(), session(0, Phase::running));
    h.model.update(next);
    h.refresh();

    EXPECT_EQ(h.view.rowIds(), (std::vector<std::string>{"В работе", "Codex:s0", "Недавние",
                                                         "Codex:s1", "Codex:s2"}));
    EXPECT_EQ(h.view.row("Codex:s2"), kept);
    EXPECT_TRUE(kept->hovering());
    EXPECT_EQ(kept->findChild<WrappedLabel*>("sessionTitle")->text(), "Renamed");
    EXPECT_EQ(h.view.row("Codex:s3"), nullptr);
    // findChildren also returns hidden widgets, so a count of 3 shows that the row of s3 has left
    // the widget tree and is not merely invisible.
    EXPECT_EQ(h.view.findChildren<QWidget*>("sessionRow").size(), 3);
}

TEST(SessionListViewTest, ScrollerLiesOverTheMarginWithoutNarrowingRows) {
    // Rows as wide in a list that scrolls as in one that does not: the thin scroller lies over
    // the list's trailing margin instead of taking a strip beside the rows.
    int widths[2] = {};
    // Two rows fit the height and thirty do not. The comparison count == 30 serves as the index,
    // so widths[0] holds the short list and widths[1] the scrolling one.
    for (int count : {2, 30}) {
        ListHarness h(300);
        h.model.setRecentExpanded(true);
        h.model.update(sessions(count));
        h.refresh();
        auto* area = h.view.findChild<QScrollArea*>("sessionScroll");
        // An equal width means the area reserves no strip for its scroll bar.
        EXPECT_EQ(area->viewport()->width(), area->width()) << count;
        widths[count == 30] = h.view.row("Codex:s1")->width();
        if (count == 30) {
            ASSERT_GT(h.bar().maximum(), 0);
            QCoreApplication::sendPostedEvents();  // the area lays its bar out on a posted event
            // Both in the area's coordinates (the bar sits in a container of its own).
            QWidget* strip = h.bar().parentWidget();
            const QRect bar(strip->mapTo(area, QPoint(0, 0)), strip->size());
            SessionRow* first = h.view.row("Codex:s1");
            const QRect row(first->mapTo(area, QPoint(0, 0)), first->size());
            EXPECT_LE(bar.width(), 10);
            // QRect::right() is the last pixel inside the rectangle: a row at x 10 with width 100
            // ends at 109. The bar may thus start on the very next pixel, 110.
            EXPECT_GT(bar.left(), row.right()) << "the scroller covers the rows";
        }
    }
    EXPECT_EQ(widths[0], widths[1]);
}

TEST(SessionListViewTest, ScrollPositionFollowsTheRules) {
    ListHarness h(300);
    h.model.update(sessions(30));
    h.refresh();
    ASSERT_GT(h.bar().maximum(), 0);

    // The row at the top stays there when rows arrive above it.
    h.bar().setValue(h.top("Codex:s10"));
    // s0 is newer than the rest and lands above s10. Keeping the old bar value would then leave a
    // different row at the top edge.
    std::vector<AgentEvent> more = sessions(30);
    more.insert(more.begin(), session(0));
    h.model.update(more);
    h.refresh();
    EXPECT_EQ(h.view.topRow(), "Codex:s10");
    // top is measured again after the refresh, so the bar must have moved by as much as the row
    // itself was pushed down.
    EXPECT_EQ(h.bar().value(), h.top("Codex:s10"));

    // The first session highlighted: the very top, its heading shown.
    h.model.move(1);
    h.refresh();
    EXPECT_EQ(h.model.highlighted(), "Codex:s0");
    // The value is 0 and not the row's own top, since the heading lies above the first row.
    EXPECT_EQ(h.bar().value(), 0);

    // Any other: just enough to show it (here the last, at the bottom edge).
    h.model.move(-1);  // wraps to the last
    h.refresh();
    EXPECT_EQ(h.model.highlighted(), "Codex:s30");
    SessionRow* last = h.view.row("Codex:s30");
    // The row's bottom edge minus the viewport height is the smallest offset that shows the row
    // whole. A row ending at 1500 in a viewport of 280 would give 1220.
    EXPECT_EQ(h.bar().value(),
              last->y() + last->height() - h.view.findChild<QScrollArea*>()->viewport()->height());
    // Moving up one row is already in view: no movement.
    const int before = h.bar().value();
    h.model.move(-1);
    h.refresh();
    EXPECT_EQ(h.bar().value(), before);

    // A new search, filter or archive view returns to the top.
    const struct {
        const char* name;
        std::function<void()> change;
    } resets[] = {
        {"search", [&] { h.model.setSearchText("Task"); }},
        {"filter", [&] { h.model.setFilter(std::string("Codex")); }},
        {"archive", [&] { h.model.setShowArchive(true); }},
    };
    // The search and the filter stay set for later passes. "Task" matches every title and "Codex"
    // every source, so neither shortens the list, and their return to 0 is not a side effect of
    // fewer rows.
    for (const auto& reset : resets) {
        SCOPED_TRACE(reset.name);
        h.model.setShowArchive(false);
        h.refresh();
        h.bar().setValue(h.top("Codex:s20"));
        // The position must be away from the top before the change, or the check for 0 would prove
        // nothing.
        ASSERT_GT(h.bar().value(), 0);
        reset.change();
        h.refresh();
        EXPECT_EQ(h.bar().value(), 0);
    }
}

TEST(SessionListViewTest, SearchBarFollowsTheText) {
    ListHarness h;
    // The titles are "Task 1" and "Task 2", so "claude" can only match through the source name,
    // and only when letter case is ignored.
    h.model.update({session(1), session(2, Phase::done, "Claude Code")});
    h.refresh();
    EXPECT_TRUE(h.shown("sessionSearchHint"));
    EXPECT_FALSE(h.shown("sessionSearchClear"));

    // Typing searches and highlights the first match.
    QTest::keyClicks(&h.field(), "claude");
    h.refresh();
    EXPECT_EQ(h.model.searchText(), "claude");
    EXPECT_EQ(h.model.highlighted(), "Claude Code:s2");
    EXPECT_TRUE(h.view.row("Claude Code:s2")->highlighted());
    auto* count = h.view.findChild<QLabel*>("sessionSearchCount");
    EXPECT_EQ(count->text(), "1");
    EXPECT_EQ(count->accessibleName(), "Найдено сессий 1");
    EXPECT_FALSE(h.shown("sessionSearchHint"));

    // A space alone is text (the count and clear show) but no term: nothing is filtered.
    h.model.setSearchText(" ");
    h.refresh();
    // Here the text goes from the model to the field, the reverse of typing.
    EXPECT_EQ(h.field().text(), " ");
    EXPECT_TRUE(h.shown("sessionSearchClear"));
    EXPECT_EQ(count->text(), "2");

    QTest::mouseClick(h.view.findChild<QAbstractButton*>("sessionSearchClear"), Qt::LeftButton);
    h.refresh();
    EXPECT_EQ(h.model.searchText(), "");
    EXPECT_EQ(h.field().text(), "");
    // The window's focusWidget is asked because it names the focused child even when the window
    // itself is not active.
    EXPECT_EQ(h.view.window()->focusWidget(), &h.field());
}

TEST(SessionListViewTest, SearchRequestIsTakenOnceWhenShown) {
    // A plain ViewHarness, because ListHarness shows its view at once and this test has to start
    // with a hidden one.
    ViewHarness h(kNow);
    h.model.update(sessions(2));
    SessionListView view(h.model, h.context);
    h.model.beginSearch();
    h.turn();
    EXPECT_TRUE(h.model.focusSearch()) << "a hidden list leaves the request";

    view.show();
    // No turn comes in between: showing the view is enough to take the waiting request.
    EXPECT_FALSE(h.model.focusSearch());
    auto* field = view.findChild<QLineEdit*>("sessionSearch");
    EXPECT_EQ(view.window()->focusWidget(), field);

    // Focus is dropped first, so a refresh that took the request a second time would be noticed.
    field->clearFocus();
    h.turn();
    EXPECT_NE(view.window()->focusWidget(), field) << "taken once, not again on refresh";
    h.model.beginSearch();
    h.turn();
    EXPECT_FALSE(h.model.focusSearch());
    EXPECT_EQ(view.window()->focusWidget(), field);
}

TEST(SessionListViewTest, RecentHeadingTogglesWhenCollapsible) {
    ListHarness h;
    h.model.update({session(1, Phase::running), session(2), session(3)});
    h.refresh();
    // The pointer is used across all later refreshes, so the heading widget has to be reused just
    // as rows are.
    SessionHeading* recent = h.view.heading(SessionGroups::Group::recent);
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->collapsible());
    EXPECT_FALSE(recent->open()) << "closed automatically while one runs";
    EXPECT_EQ(recent->accessibleName(), "Недавние, 2");
    EXPECT_EQ(recent->accessibleDescription(), "Свёрнуто");
    EXPECT_EQ(h.view.rowIds().size(), 3u);  // two headings and the running row

    QTest::mouseClick(recent, Qt::LeftButton);
    h.refresh();
    EXPECT_EQ(h.model.recentExpanded(), true);
    EXPECT_TRUE(recent->open());
    EXPECT_EQ(recent->accessibleDescription(), "Развёрнуто");
    // Two headings, the running row and now the two recent rows.
    EXPECT_EQ(h.view.rowIds().size(), 5u);

    QTest::mouseClick(recent, Qt::LeftButton);
    h.refresh();
    EXPECT_EQ(h.model.recentExpanded(), false);

    // While searching every row shows and the heading is a plain header.
    h.model.setSearchText("Task");
    h.refresh();
    EXPECT_FALSE(recent->collapsible());
    QTest::mouseClick(recent, Qt::LeftButton);
    h.refresh();
    // The click while searching must leave the stored choice at false, so clearing the search
    // brings back the closed group.
    EXPECT_EQ(h.model.recentExpanded(), false);
    EXPECT_TRUE(h.view.heading(SessionGroups::Group::running)->accessibleDescription().isEmpty());
}

TEST(SessionListViewTest, BannerArchiveHeaderAndEmptyOverlay) {
    ListHarness h;
    EXPECT_TRUE(h.shown("sessionEmpty"));
    // No update has reached the model yet, so the overlay reports loading and not an empty list.
    EXPECT_EQ(h.view.findChild<QLabel*>("sessionEmptyTitle")->text(), "Читаем сессии…");

    h.model.update({session(1)});
    h.refresh();
    EXPECT_FALSE(h.shown("sessionEmpty"));
    EXPECT_FALSE(h.shown("presentationBanner"));
    EXPECT_FALSE(h.shown("archiveHeader"));

    h.model.setPresentationMode(true);
    h.refresh();
    EXPECT_TRUE(h.shown("presentationBanner"));
    EXPECT_FALSE(h.shown("sessionSearchBar"));
    EXPECT_EQ(h.view.row("Codex:s1")->findChild<WrappedLabel*>("sessionTitle")->text(),
              "Сессия Codex");
    h.model.setPresentationMode(false);

    h.model.setShowArchive(true);
    h.refresh();
    EXPECT_TRUE(h.shown("archiveHeader"));
    // The only session was never archived, so the archive view has nothing to list.
    EXPECT_EQ(h.view.findChild<QLabel*>("sessionEmptyTitle")->text(), "Архив пуст");
    QTest::mouseClick(h.view.findChild<QAbstractButton*>("archiveBack"), Qt::LeftButton);
    h.refresh();
    EXPECT_FALSE(h.model.showArchive());
    EXPECT_FALSE(h.shown("archiveHeader"));

    // Either condition alone excludes the one Codex session. The list can only fill again if the
    // reset clears both the text and the filter.
    h.model.setSearchText("nothing like it");
    h.model.setFilter(std::string("Kimi"));
    h.refresh();
    EXPECT_TRUE(h.shown("sessionEmpty"));
    EXPECT_EQ(h.view.findChild<QLabel*>("sessionEmptyTitle")->text(), "Ничего не найдено");
    QTest::mouseClick(h.view.findChild<QAbstractButton*>("sessionsReset"), Qt::LeftButton);
    h.refresh();
    EXPECT_EQ(h.model.searchText(), "");
    EXPECT_EQ(h.model.filter(), std::nullopt);
    EXPECT_FALSE(h.shown("sessionEmpty"));
}

}  // namespace
}  // namespace korvane
