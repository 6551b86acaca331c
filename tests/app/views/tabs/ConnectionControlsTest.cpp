/*
 * Checks which control group a plan card offers in a given connection state, where a pasted key is
 * sent and where failures are shown. Tests that use Fixture get a monitor on fake time with a fake
 * transport, and controls that read that monitor. A step first changes the monitor or clicks a
 * button, then turns the harness loop so that queued work reaches the transport or the vault. The
 * test answers the waiting request itself, and calls show() so that the widgets reflect the
 * monitor's new state before they are read. A request left unanswered is how a test holds a
 * connection in its fetching state.
 */
#include "app/views/tabs/ConnectionControls.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "app/views/tabs/LimitsHarness.h"
#include "support/PlanReplies.h"

namespace korvane {
namespace {

using Remember = SubscriptionMonitor::Remember;
using testing::LimitsHarness;
using testing::named;
using testing::shownTexts;

const std::string kKimi = "Kimi";
// Object names of the groups shownGroup() looks for. A group added to the controls must be listed
// here too, or shownGroup() can't notice that it is visible.
const char* kGroups[] = {"vaultBusy", "planRefreshing", "planConnected",
                         "planSaved", "planForm",       "planConnect"};

// The report carries an id and no quota windows. That absence matters in the failure test, where
// the fetch error label stays hidden until a report with windows is drawn.
UsageReport kimiReport() {
    UsageReport report;
    report.id = kKimi;
    return report;
}

// The one control group shown, by object name.
std::string shownGroup(const ConnectionControls& controls) {
    // Visible names are joined with "+", so two groups shown at once give a string such as
    // "planForm+planConnect". That equals no single expected name, and the failure message then
    // lists both. With nothing visible the result is empty.
    std::string shown;
    for (const char* group : kGroups) {
        // Visibility is asked relative to the controls, because they are never put on screen here
        // and a plain isVisible() would be false throughout.
        auto* widget = named<QWidget>(&controls, group);
        if (widget && widget->isVisibleTo(&controls))
            shown += (shown.empty() ? "" : "+") + std::string(group);
    }
    return shown;
}

// A missing button and a hidden one both give an empty string, so an empty expectation in a table
// means that the user sees no such button, whatever the reason.
QString visibleButtonText(const ConnectionControls& controls, const char* name) {
    auto* button = named<QPushButton>(&controls, name);
    return button && button->isVisibleTo(&controls) ? button->text() : QString();
}

// The reset in the reply is counted from the harness clock, so it lies one hour ahead in fake
// time, however far a test has advanced that clock.
std::string goodReply(const LimitsHarness& h) {
    return testing::kimiPlanReply({{300, 40, h.clock.now() + 3600}});
}

// Pairs a harness with the controls under test. A fresh one for each case keeps the saved plans,
// vault and open form of one case out of the next.
struct Fixture {
    explicit Fixture(const Json& stored = Json::object())
        : h(stored), controls(*h.monitor, h.scheduler) {}
    // Draws the monitor's state as it is now (a test turns the loop itself).
    void show() { controls.update(kimiReport(), ConnectionControls::choices(kKimi)); }
    // Starts a connection and turns the loop once, which brings the request to the transport. The
    // request is left waiting: a caller that wants a result has to reply, and one that wants the
    // fetching state simply does not.
    void connectKimi(Remember remember) {
        h.monitor->connect(PlanEndpoint::kimi, "sk-live-1", remember);
        h.turn();
    }
    // Must stay declared before controls: members are built in declaration order, and controls
    // takes the monitor and the scheduler out of h. Destruction runs the other way, so the
    // controls go before the monitor they refer to.
    LimitsHarness h;
    ConnectionControls controls;
};

// Seeds only the settings list of saved plans. No connection is made from it, so the card starts
// as saved but not connected.
const Json kSavedKimi = {{"savedPlans", {"Kimi"}}};

// Several conditions can hold at once, and the table fixes which one wins: keyring work beats a
// live connection, and a running fetch beats the open form. The two button texts tell apart states
// that share a group, such as a refresh after success and a retry after failure.
TEST(ConnectionControlsTest, TheFirstGroupThatAppliesIsShown) {
    struct Case {
        const char* name;
        Json stored;
        std::function<void(Fixture&)> arrange;
        std::string group;
        QString first;   // the first button of the group, when it has one
        QString second;  // the second one
        bool keyMark = false;
    } cases[] = {
        {"nothing yet", Json::object(), [](Fixture&) {}, "planConnect", "Подключить подписку", ""},
        {"the form", Json::object(),
         [](Fixture& f) { named<QPushButton>(&f.controls, "planConnect")->click(); }, "planForm",
         "Отмена", "Получить лимиты"},
        {"keyring work", kSavedKimi,
         [](Fixture& f) { f.h.monitor->restore(kKimi, Interaction::allowed); }, "vaultBusy", "",
         ""},
        {"keyring work wins over a live connection", Json::object(),
         [](Fixture& f) {
             // No turn follows the reply, so the save has started but not finished. The "connected
             // and saved" case runs the same steps plus one turn, and that turn is what moves the
             // card from vaultBusy to planConnected.
             f.connectKimi(Remember::yes);
             f.h.transport->reply(200, goodReply(f.h));  // the save is now under way
         },
         "vaultBusy", "", ""},
        {"a first fetch of an unsaved key", Json::object(),
         [](Fixture& f) { f.connectKimi(Remember::no); }, "planRefreshing", "Отмена", ""},
        {"a fetch wins over the open form", Json::object(),
         [](Fixture& f) {
             // The connection is started on the monitor directly and not with the form's own fetch
             // button, so the form has not been submitted when the fetch begins and both groups
             // have a claim.
             named<QPushButton>(&f.controls, "planConnect")->click();
             f.connectKimi(Remember::no);
         },
         "planRefreshing", "Отмена", ""},
        {"connected", Json::object(),
         [](Fixture& f) {
             // With Remember::no there is no save to wait for, so the reply alone brings the card
             // to planConnected, without another turn.
             f.connectKimi(Remember::no);
             f.h.transport->reply(200, goodReply(f.h));
         },
         "planConnected", "Обновить", "Отключить"},
        {"connected after a failed fetch", Json::object(),
         [](Fixture& f) {
             // A failed first fetch does not drop the connection: the card keeps the connected
             // group, and only the first button changes, from "Обновить" to "Повторить".
             f.connectKimi(Remember::no);
             f.h.transport->reply(503);
         },
         "planConnected", "Повторить", "Отключить"},
        {"connected and saved", Json::object(),
         [](Fixture& f) {
             f.connectKimi(Remember::yes);
             f.h.transport->reply(200, goodReply(f.h));
             f.h.turn();
         },
         "planConnected", "Обновить", "Отключить и забыть", true},
        {"a saved key's fetch cannot be cancelled", Json::object(),
         [](Fixture& f) {
             // The first fetch has to succeed and its save has to finish before retry() starts the
             // second fetch. Only then is the running fetch that of a saved key, for which the
             // cancel button is hidden.
             f.connectKimi(Remember::yes);
             f.h.transport->reply(200, goodReply(f.h));
             f.h.turn();
             f.h.monitor->retry(kKimi);
             f.h.turn();
         },
         "planRefreshing", "", ""},
        {"saved, not connected", kSavedKimi, [](Fixture&) {}, "planSaved", "Повторить доступ",
         "Удалить из Связки ключей"},
        {"saved with a deletion pending",
         {{"savedPlans", {"Kimi"}}, {"pendingPlanDeletion", {"Kimi"}}},
         [](Fixture&) {},
         "planSaved",
         "",
         "Удалить из Связки ключей"},
    };
    // Button object names in the order of the table's first and second columns. A listed button
    // may still be hidden: with a deletion pending, planRestore gives no text while planForget
    // stays on offer.
    const std::map<std::string, std::pair<const char*, const char*>> buttons = {
        {"planConnect", {"planConnect", ""}},
        {"planForm", {"planCancel", "planFetch"}},
        {"vaultBusy", {"", ""}},
        {"planRefreshing", {"planRefreshCancel", ""}},
        {"planConnected", {"planRetry", "planDisconnect"}},
        {"planSaved", {"planRestore", "planForget"}},
    };
    for (Case& c : cases) {
        Fixture f(c.stored);
        // Drawn once before the case is arranged, because some cases click planConnect and need
        // the controls to have been given their report and endpoint choices.
        f.show();
        c.arrange(f);
        f.show();
        // Fatal, because the button names below are picked by the expected group and their texts
        // would say nothing useful if another group were showing.
        ASSERT_EQ(shownGroup(f.controls), c.group) << c.name;
        const auto [first, second] = buttons.at(c.group);
        EXPECT_EQ(visibleButtonText(f.controls, first), c.first) << c.name;
        EXPECT_EQ(visibleButtonText(f.controls, second), c.second) << c.name;
        // The saved-key mark is checked in every case. Being connected is not enough for it: the
        // two connected cases with an unsaved key expect it hidden.
        auto* mark = named<QWidget>(&f.controls, "planKeySaved");
        EXPECT_EQ(mark->isVisibleTo(&f.controls), c.keyMark) << c.name;
    }
}

TEST(ConnectionControlsTest, FailuresShowAboveTheControls) {
    Fixture f;
    f.show();
    f.connectKimi(Remember::no);
    f.h.transport->reply(503);
    f.h.turn();
    f.show();
    auto* fetchError = named<QLabel>(&f.controls, "fetchError");
    // Without windows the card's status line carries the failure.
    EXPECT_FALSE(fetchError->isVisibleTo(&f.controls));
    // No new fetch is made here. The monitor holds the same failure as before and only the report
    // differs, so the windows alone decide whether the label appears.
    UsageReport withWindows = kimiReport();
    withWindows.quota = {{300, 10, f.h.clock.now() + 600}};
    f.controls.update(withWindows, ConnectionControls::choices(kKimi));
    EXPECT_TRUE(fetchError->isVisibleTo(&f.controls));
    EXPECT_EQ(fetchError->text(), "Сервис временно недоступен.");

    // A DeepSeek card shows its failure either way.
    Fixture d;
    // Draws the Kimi card first. The later update() gives the same controls another report and
    // other endpoint choices, so the label must follow the source passed last.
    d.show();
    d.h.monitor->connect(PlanEndpoint::deepSeek, "sk-live-1", Remember::no);
    d.h.turn();
    d.h.transport->reply(503);
    d.h.turn();
    // This report has no windows either, yet its error label is expected to be visible, unlike
    // that of the Kimi card above.
    UsageReport deepSeek;
    deepSeek.id = "DeepSeek Harness";
    d.controls.update(deepSeek, ConnectionControls::choices(deepSeek.id));
    EXPECT_TRUE(named<QLabel>(&d.controls, "fetchError")->isVisibleTo(&d.controls));

    // A refused restore while a deletion is pending reads as a keyring failure.
    Fixture p({{"savedPlans", {"Kimi"}}, {"pendingPlanDeletion", {"Kimi"}}});
    // The loop is not turned, so the refusal must already be recorded when restore() returns. It
    // lands in vaultError, separate from the fetchError label used for failed requests.
    p.h.monitor->restore(kKimi, Interaction::allowed);
    p.show();
    auto* vaultError = named<QLabel>(&p.controls, "vaultError");
    EXPECT_TRUE(vaultError->isVisibleTo(&p.controls));
    EXPECT_EQ(vaultError->text().toStdString(), SubscriptionMonitor::kMessageDeleteFailed);
}

TEST(ConnectionControlsTest, TheKeyGoesToTheChosenServerAndNowhereElse) {
    Fixture f;
    f.show();
    named<QPushButton>(&f.controls, "planConnect")->click();
    auto* key = named<QLineEdit>(&f.controls, "planKey");
    auto* server = named<QComboBox>(&f.controls, "planServer");
    auto* fetch = named<QPushButton>(&f.controls, "planFetch");
    auto* remember = named<QCheckBox>(&f.controls, "planRemember");
    // The pointers are used without further checks below, so a renamed child has to stop the test
    // here.
    ASSERT_TRUE(key && server && fetch && remember);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->placeholderText(), "API-ключ подписки");
    EXPECT_TRUE(server->isVisibleTo(&f.controls));
    // Item 0 is the first Kimi endpoint, which makes index 1 the international one that the
    // request is later expected to go to.
    ASSERT_EQ(server->count(), 2);
    EXPECT_EQ(server->itemText(0).toStdString(), PlanEndpoint(PlanEndpoint::kimi).host());
    EXPECT_TRUE(remember->isChecked());
    EXPECT_EQ(remember->text(), "Сохранить в Связке ключей");
    EXPECT_FALSE(fetch->isEnabled());

    // Choosing another server forgets what was typed.
    key->setText("sk-typed-first");
    EXPECT_TRUE(fetch->isEnabled());
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(), so
    // the signal is sent by hand to imitate one.
    server->setCurrentIndex(1);
    emit server->activated(1);
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_TRUE(
        shownTexts(f.controls)
            .join("\n")
            .contains(QString::fromUtf8(PlanEndpoint(PlanEndpoint::kimiInternational).host())));

    QTest::keyClicks(key, "sk-secret-42");
    // Return must not submit the form: the request list stays empty and the typed key stays in
    // place until the fetch button is clicked.
    QTest::keyClick(key, Qt::Key_Return);  // does nothing
    EXPECT_TRUE(f.h.transport->requests().empty());
    EXPECT_EQ(key->text(), "sk-secret-42");
    // The key is in no tooltip or accessible text.
    for (QWidget* each : f.controls.findChildren<QWidget*>()) {
        EXPECT_FALSE(each->toolTip().contains("secret")) << each->objectName().toStdString();
        EXPECT_FALSE(each->accessibleName().contains("secret")) << each->objectName().toStdString();
        EXPECT_FALSE(each->accessibleDescription().contains("secret"));
    }
    // The query can return null, in which case these two checks are skipped. The value is what a
    // screen reader would read out, so it must not hold the typed characters.
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(key)) {
        EXPECT_FALSE(a->text(QAccessible::Value).contains("secret"));
        EXPECT_FALSE(a->text(QAccessible::Name).contains("secret"));
    }

    fetch->click();
    f.h.turn();
    ASSERT_EQ(f.h.transport->requests().size(), 1u);
    // Both the server and the key come from the second attempt: the address belongs to the server
    // picked at index 1, and nothing of the key typed before the switch is sent.
    EXPECT_EQ(f.h.transport->lastRequest().url,
              PlanEndpoint(PlanEndpoint::kimiInternational).url());
    EXPECT_EQ(testing::FakeTransport::header(f.h.transport->lastRequest(), "Authorization"),
              "Bearer sk-secret-42");
    // The form closed and forgot the key, its undo history too.
    EXPECT_FALSE(f.controls.editing());
    EXPECT_TRUE(key->text().isEmpty());
    key->undo();
    EXPECT_TRUE(key->text().isEmpty());
    f.show();
    EXPECT_EQ(shownGroup(f.controls), "planRefreshing");

    // "Отмена" of an unsaved first fetch disconnects it.
    named<QPushButton>(&f.controls, "planRefreshCancel")->click();
    // The first fetch was never answered, so there is no working connection to fall back to.
    // Cancelling removes the endpoint as well, and the card returns to its initial offer.
    f.h.turn();
    f.show();
    EXPECT_FALSE(f.h.monitor->endpoint(kKimi));
    EXPECT_EQ(shownGroup(f.controls), "planConnect");
}

// The form enables its button for any text that is not empty, spaces included, and leaves judging
// the key to the monitor. The monitor records invalidKey without sending a request, and the form
// closes as it does for an accepted key.
TEST(ConnectionControlsTest, AKeyOfSpacesIsSentAndRefusedAndTheFormCloses) {
    Fixture f;
    f.show();
    named<QPushButton>(&f.controls, "planConnect")->click();
    auto* key = named<QLineEdit>(&f.controls, "planKey");
    key->setText("   ");
    auto* fetch = named<QPushButton>(&f.controls, "planFetch");
    ASSERT_TRUE(fetch->isEnabled());
    fetch->click();
    f.h.turn();
    f.show();
    EXPECT_TRUE(f.h.transport->requests().empty());
    EXPECT_EQ(f.h.monitor->errors().at(kKimi), SubscriptionIssue::invalidKey);
    EXPECT_FALSE(f.controls.editing());
    EXPECT_EQ(shownGroup(f.controls), "planConnect");
}

TEST(ConnectionControlsTest, RememberSavesTheKeyOnlyAfterItsFirstFetch) {
    for (bool remember : {true, false}) {
        Fixture f;
        f.show();
        named<QPushButton>(&f.controls, "planConnect")->click();
        named<QCheckBox>(&f.controls, "planRemember")->setChecked(remember);
        // Read after the checkbox is set, because the end of the note depends on it. Only the
        // ending is compared here; the opening, which names the host, is covered by the
        // single-endpoint test.
        const QString note = named<QLabel>(&f.controls, "planNote")->text();
        EXPECT_TRUE(note.endsWith(remember
                                      ? "После проверки ключ будет доступен при следующем запуске."
                                      : "Ключ останется в памяти до отключения или выхода."))
            << note.toStdString();
        named<QLineEdit>(&f.controls, "planKey")->setText("sk-live-7");
        named<QPushButton>(&f.controls, "planFetch")->click();
        f.h.turn();
        // The request is out but unanswered. The vault must be empty even with the box ticked,
        // since a key that has not been proven must not be stored.
        EXPECT_TRUE(f.h.vault->plans().empty()) << remember;
        f.h.transport->reply(200, goodReply(f.h));
        f.h.turn();
        EXPECT_EQ(f.h.vault->plans().count(kKimi), remember ? 1u : 0u) << remember;
        if (remember) {
            EXPECT_EQ(f.h.vault->plans().at(kKimi).key, "sk-live-7");
        }
    }
}

TEST(ConnectionControlsTest, OneEndpointShowsNoPickerAndNamesItsHost) {
    struct Case {
        std::string source;
        const char* connect;
        const char* placeholder;
        const char* fetch;
        bool extraNote;
    } cases[] = {
        {"OpenCode", "Подключить OpenCode Go", "Ключ OpenCode Go", "Получить лимиты", false},
        {"DeepSeek Harness", "Подключить баланс DeepSeek API", "Ключ DeepSeek API",
         "Получить баланс", true},
    };
    for (const Case& c : cases) {
        // Built without Fixture, whose show() is tied to the Kimi report and its two endpoints.
        LimitsHarness h;
        ConnectionControls controls(*h.monitor, h.scheduler);
        UsageReport report;
        report.id = c.source;
        const auto choices = ConnectionControls::choices(c.source);
        // Fatal, because choices[0] is read below. A single choice is also the condition under
        // which the server picker is hidden and the note has to name the host.
        ASSERT_EQ(choices.size(), 1u);
        controls.update(report, choices);
        EXPECT_EQ(visibleButtonText(controls, "planConnect"), c.connect);
        named<QPushButton>(&controls, "planConnect")->click();
        EXPECT_FALSE(named<QComboBox>(&controls, "planServer")->isVisibleTo(&controls));
        EXPECT_EQ(named<QLineEdit>(&controls, "planKey")->placeholderText(), c.placeholder);
        EXPECT_EQ(visibleButtonText(controls, "planFetch"), c.fetch);
        const QString note = named<QLabel>(&controls, "planNote")->text();
        EXPECT_TRUE(note.startsWith("Запрос каждые 5 минут на " +
                                    QString::fromUtf8(choices[0].host()) + ". "))
            << note.toStdString();
        EXPECT_EQ(named<QLabel>(&controls, "planExtraNote")->isVisibleTo(&controls), c.extraNote);
    }
}

}  // namespace
}  // namespace korvane
