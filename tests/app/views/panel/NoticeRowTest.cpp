/*
 * Checks the one-line notice of the panel, first as plain functions and then as a widget.
 * noticeLook turns a notice kind into its title, tint and symbol, and noticeDetail builds the
 * second line from source, project and hint, with lastPathComponent shortening the project path.
 * The last test shows that NoticeRow puts these results into its labels, keeps the same labels for
 * the next notice and reports a click on its close button through the callback it was given.
 */
#include "app/views/panel/NoticeRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Palette.h"
#include "app/views/common/ToolButton.h"

namespace korvane {
namespace {

using Outcome = PanelNotice::Outcome;

// Returns the general kind, so activity rows can stand beside quota and outcome rows in one table.
PanelNotice::Kind activity(Phase phase) {
    return PanelNotice::Activity{phase};
}
// Takes the window length in minutes and the used share in percent; the text under test shows what
// is left.
PanelNotice::Kind lowQuota(int64_t minutes, double used) {
    return PanelNotice::LowQuota{WindowLimit{minutes, used, 1000}};
}

// The quota rows trace the text: 88 used leaves 12%, 99.6 leaves 0.4 and reads as less than 1%,
// and both 100 and 120 count as exhausted, so no negative rest appears. Windows of 300 and 10080
// minutes become 5 hours and a week, while 90 is no whole number of hours and stays in minutes.
TEST(NoticeRowTest, EachKindHasItsHeadlineTintAndSymbol) {
    const struct {
        PanelNotice::Kind kind;
        const char* title;
        QColor tint;
        Glyph icon;
    } cases[] = {
        {activity(Phase::running), "В работе", palette::mint(), Glyph::bellFill},
        {activity(Phase::waiting), "Нужен ответ", palette::systemOrange(), Glyph::bellFill},
        {activity(Phase::done), "Готово", palette::quiet(), Glyph::checkmarkCircleFill},
        {activity(Phase::failed), "Ошибка", palette::systemRed(), Glyph::xmarkCircleFill},
        {activity(Phase::interrupted), "Остановлено", palette::quiet(), Glyph::bellFill},
        {activity(Phase::idle), "Нет активности", palette::quiet(), Glyph::bellFill},
        {lowQuota(300, 88), "5 часов · Осталось 12%", palette::systemOrange(),
         Glyph::exclamationmarkCircleFill},
        {lowQuota(300, 100), "5 часов · Лимит исчерпан", palette::systemOrange(),
         Glyph::exclamationmarkCircleFill},
        {lowQuota(10080, 99.6), "Неделя · Осталось <1%", palette::systemOrange(),
         Glyph::exclamationmarkCircleFill},
        {lowQuota(90, 120), "90 мин · Лимит исчерпан", palette::systemOrange(),
         Glyph::exclamationmarkCircleFill},
        {Outcome::delivered, "Ответ передан обработчику", palette::mint(),
         Glyph::checkmarkCircleFill},
        {Outcome::unconfirmed, "Доставка не подтверждена", palette::systemOrange(),
         Glyph::exclamationmarkTriangleFill},
        {Outcome::expired, "Время истекло", palette::systemOrange(),
         Glyph::clockBadgeExclamationmark},
        {Outcome::returned, "Продолжите в агенте", palette::violet(),
         Glyph::arrowUturnBackwardCircle},
        {Outcome::cancelled, "Запрос закрыт агентом", palette::violet(),
         Glyph::arrowUturnBackwardCircle},
    };
    for (const auto& c : cases) {
        const NoticeLook look = noticeLook(c.kind);
        EXPECT_EQ(look.title.toStdString(), c.title);
        EXPECT_EQ(look.tint, c.tint) << c.title;
        // Compares the symbols by name, so a failure prints readable text.
        EXPECT_EQ(symbolName(look.icon), symbolName(c.icon)) << c.title;
    }
}

// An empty part disappears together with its separator: with no source and no project, expired
// shows just its hint and delivered shows nothing. In this table the hint comes with unconfirmed
// and expired. Hiding projects removes the project alone and keeps the source and the hint.
TEST(NoticeRowTest, DetailLineJoinsSourceProjectNameAndTheHint) {
    const struct {
        PanelNotice::Kind kind;
        const char* source;
        const char* project;
        HideProjects hide;
        const char* detail;
    } cases[] = {
        {Outcome::unconfirmed, "Codex", "/Users/x/app", HideProjects::no,
         "Codex · app · Проверьте в агенте"},
        {Outcome::unconfirmed, "Codex", "/Users/x/app", HideProjects::yes,
         "Codex · Проверьте в агенте"},
        {Outcome::expired, "", "", HideProjects::no, "Проверьте в агенте"},
        {Outcome::delivered, "", "", HideProjects::no, ""},
        {Outcome::delivered, "Claude Code", "/srv/site/", HideProjects::no, "Claude Code · site"},
        {Outcome::returned, "Kimi", "/", HideProjects::no, "Kimi · /"},
        {activity(Phase::done), "OpenCode", "relative/dir", HideProjects::no, "OpenCode · dir"},
        {lowQuota(300, 90), "claude", "", HideProjects::no, "claude"},
    };
    for (const auto& c : cases) {
        const PanelNotice notice{c.kind, c.source, c.project};
        EXPECT_EQ(noticeDetail(notice, c.hide).toStdString(), c.detail);
    }
}

// Trailing slashes are ignored and repeated ones count as one, so "a//b//" gives "b". A path made
// of slashes alone gives "/", and an empty path stays empty.
TEST(NoticeRowTest, LastPathComponentFollowsThePathRules) {
    const struct {
        const char* path;
        const char* last;
    } cases[] = {
        {"/Users/x/app", "app"}, {"/Users/x/app/", "app"}, {"", ""}, {"/", "/"}, {"//", "/"},
        {"name", "name"},        {"a//b//", "b"}};
    for (const auto& c : cases)
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
}

TEST(NoticeRowTest, RowShowsTheNoticeInPlaceAndClosesThroughItsCallback) {
    int closed = 0;
    // The callback holds a reference to the counter, which is declared first and so outlives the
    // row.
    NoticeRow row([&] { ++closed; });
    row.resize(300, 42);
    row.setNotice({Outcome::unconfirmed, "Codex", "/home/me/very-long-project-folder-name"},
                  HideProjects::no);
    row.show();

    auto* title = row.findChild<QLabel*>(QStringLiteral("noticeTitle"));
    // Looked up by name as a plain widget and then cast, so a widget of another type gives null
    // and is caught by the assertion below.
    auto* detail =
        dynamic_cast<ElidedLabel*>(row.findChild<QWidget*>(QStringLiteral("noticeDetail")));
    auto* close =
        dynamic_cast<ToolButton*>(row.findChild<QWidget*>(QStringLiteral("closeNoticeButton")));
    ASSERT_TRUE(title && detail && close);
    EXPECT_EQ(title->text().toStdString(), "Доставка не подтверждена");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), palette::systemOrange());
    EXPECT_EQ(detail->text().toStdString(),
              "Codex · very-long-project-folder-name · Проверьте в агенте");
    EXPECT_EQ(close->accessibleName().toStdString(), "Закрыть уведомление");

    // Too narrow for the whole line: both ends stay, the middle goes.
    detail->resize(120, detail->height());
    // text() keeps the full line, while shownText() is what fits into the width, so the shortening
    // has to be read from the latter.
    const QString shown = detail->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Codex"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("агенте"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    // The second notice has no project and no hint. The same label pointer shows that the row is
    // updated in place, with both text and colour replaced.
    row.setNotice({Outcome::delivered, "Kimi", ""}, HideProjects::no);
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("noticeTitle")), title);
    EXPECT_EQ(title->text().toStdString(), "Ответ передан обработчику");
    EXPECT_EQ(title->palette().color(QPalette::WindowText), palette::mint());

    close->click();
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace korvane
