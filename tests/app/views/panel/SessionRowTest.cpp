/*
 * Builds single SessionRow widgets over a harness model and checks their menu, clipboard use,
 * clicks, trailing text and tooltip. A session is normally put into the model before its row is
 * built, because the row combines the event with what the model holds for it: requests, children,
 * unread and archive state. Later model changes are applied with turn followed by setSession on
 * the row. The menu is made afresh by makeActions, so it reflects the state at that call.
 */
#include "app/views/panel/SessionRow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QMenu>
#include <QTest>

#include "app/views/ViewHarness.h"
#include "app/views/panel/WrappedLabel.h"
#include "support/SessionFixtures.h"

namespace korvane {
namespace {

using testing::ViewHarness;

// The harness clock starts here too, which makes the relative times in the expected texts exact.
const Date kNow = dateFromUnix(1.76e9);

// With the default empty project and no destination, a Claude Code or OpenCode session has nothing
// to open, so its menu lacks an open action.
AgentEvent session(std::string source, std::string id, std::string project = "",
                   std::optional<std::string> destination = {}) {
    AgentEvent e;
    e.source = std::move(source);
    e.session = std::move(id);
    e.title = "Fix the build";
    e.project = std::move(project);
    e.destination = std::move(destination);
    e.phase = Phase::done;
    // 300 seconds before the clock, which the rows show as "5 мин. назад".
    e.date = kNow - 300;
    return e;
}

// The menu's items as (object name, text), separators skipped.
std::vector<std::pair<std::string, std::string>> items(QMenu& menu) {
    std::vector<std::pair<std::string, std::string>> out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        // A submenu's object name sits on its QMenu and not on the action that opens it, so the
        // name is taken from there.
        const QString name = a->menu() ? a->menu()->objectName() : a->objectName();
        out.emplace_back(name.toStdString(), a->text().toStdString());
    }
    return out;
}

// Compares the action's own object name only, so submenus are not found this way. The result is
// null when nothing matches; callers should ask for items the menu is known to have.
QAction* item(QMenu& menu, const char* name) {
    for (QAction* a : menu.actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

std::string trailing(SessionRow& row) {
    return row.findChild<WrappedLabel*>("sessionTrailing")->text().toStdString();
}

// sendEvent delivers at once, so the hover state has changed when this returns and no turn is
// needed.
void hover(QWidget& w) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&w, &enter);
}

TEST(SessionRowTest, MenuOffersWhatAppliesInOrder) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    // These three close the menu in every case below, whatever the source.
    const std::pair<std::string, std::string> copyId{"sessionCopyId", "Скопировать ID сессии"},
        markUnread{"sessionToggleUnread", "Отметить непрочитанным"},
        archive{"sessionArchive", "Скрыть в архиве панели"};
    struct Case {
        const char* name;
        AgentEvent session;
        Items expected;
    };
    // The open action is the dialog when there is a link, the application for Kimi, and otherwise
    // the folder if the project is an absolute path. The separate folder item appears only when
    // opening does something else, so the same action is not offered twice. Claude Chat's "Travel"
    // is a project name and not a path, so it gives no folder item.
    const std::vector<Case> cases = {
        {"Codex thread in a folder",
         session("Codex", "019a", "/w/k", "codex://threads/019a"),
         {{"sessionOpenAction", "Открыть диалог"},
          {"sessionReveal", "Показать папку"},
          copyId,
          markUnread,
          archive}},
        {"Claude Code in a folder",
         session("Claude Code", "abc-123", "/w/k"),
         {{"sessionOpenAction", "Показать папку"},
          {"sessionCopyResume", "Скопировать команду продолжения"},
          copyId,
          markUnread,
          archive}},
        {"an id with a trailing newline",
         session("Claude Code", "abc-123\n", "/w/k"),
         {{"sessionOpenAction", "Показать папку"}, copyId, markUnread, archive}},
        {"OpenCode, relative project: no open action",
         session("OpenCode", "ses_1", "w/k"),
         {{"sessionCopyResume", "Скопировать команду продолжения"}, copyId, markUnread, archive}},
        {"Kimi app",
         session("Kimi", "k1", "/w/k"),
         {{"sessionOpenAction", "Открыть приложение"},
          {"sessionReveal", "Показать папку"},
          copyId,
          markUnread,
          archive}},
        {"chat with a link",
         session("Claude Chat", "c1", "Travel", "claude://claude.ai/chat/c1"),
         {{"sessionOpenAction", "Открыть диалог"}, copyId, markUnread, archive}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so no session or setting leaks into the next.
        ViewHarness h(kNow);
        h.model.update({c.session});
        SessionRow row(c.session, h.model, h.context);
        auto menu = row.makeActions();
        EXPECT_EQ(items(*menu), c.expected);
    }
}

TEST(SessionRowTest, MenuFollowsRequestsChildrenArchiveAndUnread) {
    ViewHarness h(kNow);
    AgentEvent parent = session("Claude Code", "p1", "/w/k");
    AgentEvent child = session("Claude Code", "c1");
    // The link to the parent is its bare session name, "p1", and not the full id that parent.id()
    // returns.
    child.parent = "p1";
    // 64 characters in all, 4 for "R&D " and 60 for the x's, which is longer than a menu item may
    // be.
    child.title = "R&D " + std::string(60, 'x');
    h.model.update({parent, child});
    // The reply callback does nothing, since the request only has to be pending and is not
    // answered here.
    h.model.accept(testing::approvalRequest(parent, kNow), [](std::string, auto) {});
    h.model.setUnread({parent.id()});
    h.model.setShowArchive(true);
    h.turn();

    SessionRow row(parent, h.model, h.context);
    auto menu = row.makeActions();
    const auto shown = items(*menu);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], (std::pair<std::string, std::string>{"sessionChildren", "Подзадачи"}));
    EXPECT_EQ(shown[1].first, "sessionReview");
    EXPECT_EQ(shown[1].second, "Проверить запрос");
    EXPECT_EQ(item(*menu, "sessionToggleUnread")->text(), "Отметить прочитанным");
    // The wording follows the archive view being open; the session itself was not archived in this
    // test.
    EXPECT_EQ(item(*menu, "sessionArchive")->text(), "Вернуть из архива");

    // A child's "&" is shown as itself, not taken as a shortcut mark.
    QMenu* children = menu->findChild<QMenu*>("sessionChildren");
    ASSERT_EQ(children->actions().size(), 1);
    // The title is cut to 56 characters first, 4 plus 52 x's, and the "&" is doubled afterwards.
    // Doubling first would leave room for only 51.
    EXPECT_EQ(children->actions()[0]->text().toStdString(),
              "R&&D " + std::string(52, 'x') + " · Готово");
    // The action carries the child's full id, so the choice does not depend on the shortened text.
    EXPECT_EQ(children->actions()[0]->data().toString().toStdString(), child.id());
}

TEST(SessionRowTest, CopiesThroughTheClipboardAndConfirms) {
    ViewHarness h(kNow);
    AgentEvent e = session("Claude Code", "abc-123", "/w/k");
    h.model.update({e});
    SessionRow row(e, h.model, h.context);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A known old value, so text left over from another test cannot make the next check pass.
    clipboard->setText("old");
    // The temporary menu lives until the end of this statement, which keeps the action valid while
    // it is triggered. Storing the action and triggering it later would leave it dangling.
    item(*row.makeActions(), "sessionCopyResume")->trigger();
    EXPECT_EQ(clipboard->text(), "claude --resume abc-123");
    EXPECT_EQ(h.model.note(), "Команда скопирована. Запустите в папке проекта.");

    item(*row.makeActions(), "sessionCopyId")->trigger();
    EXPECT_EQ(clipboard->text(), "abc-123");
    EXPECT_EQ(h.model.note(), "ID сессии скопирован");

    // No project is set: the resume command needs only the source and the id.
    AgentEvent open = session("OpenCode", "ses_9");
    h.model.update({open});
    SessionRow other(open, h.model, h.context);
    item(*other.makeActions(), "sessionCopyResume")->trigger();
    EXPECT_EQ(clipboard->text(), "opencode --session ses_9");
}

TEST(SessionRowTest, ActionsReachTheModelAndTheWorkspace) {
    ViewHarness h(kNow);
    AgentEvent e = session("Codex", "019a", "/w/k", "codex://threads/019a");
    h.model.update({e});
    std::vector<std::string> jumps;
    h.model.onJump = [&](const AgentEvent& s) { jumps.push_back(s.id()); };
    SessionRow row(e, h.model, h.context);

    item(*row.makeActions(), "sessionReveal")->trigger();
    EXPECT_EQ(h.workspace.revealed, std::vector<std::string>{"/w/k"});

    item(*row.makeActions(), "sessionToggleUnread")->trigger();
    h.turn();
    // The row picks up the unread mark when it is given its session again.
    row.setSession(e);
    EXPECT_TRUE(h.model.settings().unread().contains(e.id()));
    EXPECT_TRUE(row.findChild<QWidget*>("sessionUnread")->isVisibleTo(&row));

    // Opening marks it read again and hands it to the controller.
    item(*row.makeActions(), "sessionOpenAction")->trigger();
    EXPECT_EQ(jumps, std::vector<std::string>{e.id()});
    EXPECT_FALSE(h.model.settings().unread().contains(e.id()));

    item(*row.makeActions(), "sessionArchive")->trigger();
    EXPECT_TRUE(h.model.settings().archiveDates().contains(e.id()));
}

TEST(SessionRowTest, ClickOpensTheSessionOrItsRequest) {
    ViewHarness h(kNow);
    AgentEvent plain = session("Codex", "a1", "/w/k");
    AgentEvent asking = session("Claude Code", "b1", "/w/k");
    h.model.update({plain, asking});
    h.model.accept(testing::approvalRequest(asking, kNow), [](std::string, auto) {});
    h.turn();
    std::vector<std::string> jumps;
    h.model.onJump = [&](const AgentEvent& s) { jumps.push_back(s.id()); };

    SessionRow first(plain, h.model, h.context);
    SessionRow second(asking, h.model, h.context);
    // The rows are never shown, so no layout of a window sizes them. The height is asked for the
    // chosen width because the texts can wrap.
    first.resize(360, first.heightForWidth(360));
    second.resize(360, second.heightForWidth(360));
    QTest::mouseClick(first.findChild<QWidget*>("sessionOpen"), Qt::LeftButton);
    EXPECT_EQ(jumps, std::vector<std::string>{plain.id()});
    EXPECT_FALSE(h.model.requests().reviewing());

    QTest::mouseClick(second.findChild<QWidget*>("sessionOpen"), Qt::LeftButton);
    // Still one jump: a session with a pending request opens the review and is not handed to the
    // controller.
    EXPECT_EQ(jumps.size(), 1u);
    EXPECT_TRUE(h.model.requests().reviewing());
}

TEST(SessionRowTest, TrailingTextIsTheTimeOrTheActionLabel) {
    ViewHarness h(kNow);
    AgentEvent folder = session("Claude Code", "a1", "/w/k");
    // "w/k" is relative, so this row has no folder to open and no label to swap in.
    AgentEvent nothing = session("Claude Code", "b1", "w/k");
    AgentEvent asking = session("Claude Code", "c1", "w/k");
    // A day old, so its time would read differently from the other rows; the request label has to
    // win over it.
    asking.date = kNow - 86400;
    h.model.update({folder, nothing, asking});
    h.model.accept(testing::approvalRequest(asking, kNow), [](std::string, auto) {});
    h.turn();

    SessionRow withAction(folder, h.model, h.context);
    EXPECT_EQ(trailing(withAction), "5 мин. назад");
    hover(withAction);
    EXPECT_TRUE(withAction.hovering());
    EXPECT_EQ(trailing(withAction), "Показать папку");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&withAction, &leave);
    EXPECT_EQ(trailing(withAction), "5 мин. назад");

    h.model.select(folder);  // highlights it
    h.turn();
    // Being highlighted has the same effect on the trailing text as hovering, and no enter event
    // is sent here.
    withAction.setSession(folder);
    EXPECT_TRUE(withAction.highlighted());
    EXPECT_EQ(trailing(withAction), "Показать папку");

    SessionRow withoutAction(nothing, h.model, h.context);
    hover(withoutAction);
    // Without an action the time stays even under the pointer.
    EXPECT_EQ(trailing(withoutAction), "5 мин. назад");

    SessionRow pending(asking, h.model, h.context);
    EXPECT_TRUE(pending.pending());
    EXPECT_EQ(trailing(pending), "Проверить запрос");
    EXPECT_EQ(pending.findChild<QWidget*>("sessionOpen")->accessibleName().toStdString(),
              "Fix the build, Claude Code, Проверить запрос");

    // The time is rebuilt from the clock on every refresh, not by itself.
    h.clock.advance(86400);
    EXPECT_EQ(trailing(withoutAction), "5 мин. назад");
    withoutAction.setSession(nothing);
    // The session is now 300 + 86400 = 86700 seconds old, which falls on the previous day.
    EXPECT_EQ(trailing(withoutAction), "вчера");
}

TEST(SessionRowTest, AgentTextsArePlain) {
    ViewHarness h(kNow);
    // Markup is placed in the path, the title and the detail, since all of these come from the
    // agent.
    AgentEvent e = session("Codex", "x1", "/w/<b>k</b>");
    e.title = "<img src=x>";
    e.phase = Phase::running;
    e.detail = "<i>tests</i>";
    h.model.update({e});
    SessionRow row(e, h.model, h.context);
    EXPECT_EQ(row.findChild<WrappedLabel*>("sessionTitle")->text(), "<img src=x>");
    // Qt tooltips render text that looks like HTML as rich text, so tags from the agent must
    // arrive escaped. The title label is given the raw text instead and must show it unchanged.
    const QString tip = row.findChild<QWidget*>("sessionOpen")->toolTip();
    EXPECT_FALSE(tip.contains("<img")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;img")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;i&gt;tests")) << tip.toStdString();
}

}  // namespace
}  // namespace korvane
