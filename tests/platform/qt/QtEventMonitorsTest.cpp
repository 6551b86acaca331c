/*
 * Checks how Qt input becomes the program's own events. The first test converts hand-made
 * QKeyEvents with the static keyEvent() and needs no window. The LocalMonitorTest cases send input
 * to real windows on the offscreen platform; the monitor's callback records what it sees in `seen`
 * and answers with `swallow`, which decides whether the widgets get the input afterwards. The last
 * test covers the platform without an X server, where presses outside the program's windows cannot
 * be observed.
 */
#include "platform/qt/QtEventMonitors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "platform/qt/QtPanelWindow.h"

namespace korvane {
namespace {

// X keycodes of the US letter keys (evdev + 8).
constexpr quint32 kKeycodeA = 38, kKeycodeF = 41, kKeycodeZ = 52, kKeycodeC = 54, kKeycodeV = 55,
                  kKeycodeX = 53, kKeycodeQ = 24;

TEST(QtEventMonitorsTest, KeyEventsCarryRoleLayoutFreePositionTextAndModifiers) {
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode;
        KeyEvent expected;
    };
    // The position follows the scan code when there is one: key 0x0410 with scan code 41 gives f,
    // while Key_F with scan code 24 gives other. The text follows the layout instead. Escape and
    // Return send control characters and end up with empty text, but a space is printable and
    // stays.
    const Row rows[] = {
        {"escape",
         Qt::Key_Escape,
         Qt::NoModifier,
         "\x1b",
         9,
         {Key::escape, KeyPosition::other, 0, "", TextFocus::none}},
        {"return",
         Qt::Key_Return,
         Qt::NoModifier,
         "\r",
         36,
         {Key::returnKey, KeyPosition::other, 0, "", TextFocus::none}},
        // Keypad Enter is its own key; the keypad flag is no modifier.
        {"keypad enter",
         Qt::Key_Enter,
         Qt::KeypadModifier,
         "\r",
         104,
         {Key::keypadEnter, KeyPosition::other, 0, "", TextFocus::none}},
        {"up",
         Qt::Key_Up,
         Qt::NoModifier,
         "",
         111,
         {Key::up, KeyPosition::other, 0, "", TextFocus::none}},
        {"down with shift",
         Qt::Key_Down,
         Qt::ShiftModifier,
         "",
         116,
         {Key::down, KeyPosition::other, Modifier::shift, "", TextFocus::none}},
        {"space",
         Qt::Key_Space,
         Qt::NoModifier,
         " ",
         65,
         {Key::space, KeyPosition::other, 0, " ", TextFocus::none}},
        // Control characters are no text: Ctrl+F arrives as U+0006, and the letter is given.
        {"ctrl+f",
         Qt::Key_F,
         Qt::ControlModifier,
         "\x06",
         kKeycodeF,
         {Key::other, KeyPosition::f, Modifier::control, "f", TextFocus::none}},
        // The same key on a Cyrillic layout: the letter differs, the position does not.
        {"ctrl+f on a Cyrillic layout",
         0x0410,
         Qt::ControlModifier,
         QString::fromUtf8("а"),
         kKeycodeF,
         {Key::other, KeyPosition::f, Modifier::control, "а", TextFocus::none}},
        {"ctrl+a",
         Qt::Key_A,
         Qt::ControlModifier,
         "\x01",
         kKeycodeA,
         {Key::other, KeyPosition::a, Modifier::control, "a", TextFocus::none}},
        {"ctrl+z",
         Qt::Key_Z,
         Qt::ControlModifier,
         "\x1a",
         kKeycodeZ,
         {Key::other, KeyPosition::z, Modifier::control, "z", TextFocus::none}},
        {"ctrl+x",
         Qt::Key_X,
         Qt::ControlModifier,
         "\x18",
         kKeycodeX,
         {Key::other, KeyPosition::x, Modifier::control, "x", TextFocus::none}},
        {"ctrl+c",
         Qt::Key_C,
         Qt::ControlModifier,
         "\x03",
         kKeycodeC,
         {Key::other, KeyPosition::c, Modifier::control, "c", TextFocus::none}},
        {"ctrl+v",
         Qt::Key_V,
         Qt::ControlModifier,
         "\x16",
         kKeycodeV,
         {Key::other, KeyPosition::v, Modifier::control, "v", TextFocus::none}},
        // An F typed where the US layout has Q (AZERTY's A key) is at the Q position.
        {"f on another key",
         Qt::Key_F,
         Qt::ControlModifier,
         "\x06",
         kKeycodeQ,
         {Key::other, KeyPosition::other, Modifier::control, "f", TextFocus::none}},
        {"ctrl+alt+meta",
         Qt::Key_B,
         Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier,
         "\x02",
         56,
         {Key::other, KeyPosition::other, Modifier::control | Modifier::alt | Modifier::meta, "b",
          TextFocus::none}},
        // Synthetic events have no scan code: the Latin key names the position.
        {"synthetic ctrl+f",
         Qt::Key_F,
         Qt::ControlModifier,
         "\x06",
         0,
         {Key::other, KeyPosition::f, Modifier::control, "f", TextFocus::none}},
    };
    for (const Row& row : rows) {
        // The two zeros are the native virtual key and native modifiers, so the conversion has
        // just the scan code, the Qt key, the modifiers and the text to go by.
        const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.scanCode, 0, 0,
                              row.text);
        const KeyEvent got = QtEventMonitors::keyEvent(event, TextFocus::none);
        EXPECT_EQ(got.key, row.expected.key) << row.name;
        EXPECT_EQ(got.position, row.expected.position) << row.name;
        EXPECT_EQ(got.modifiers, row.expected.modifiers) << row.name;
        EXPECT_EQ(got.text, row.expected.text) << row.name;
    }
}

// Shows a focused panel with a text field and an island beside it, with a local monitor on both.
// Windows, monitor and record are built anew for each test, so `seen` starts empty and `swallow`
// starts as pass.
class LocalMonitorTest : public ::testing::Test {
  protected:
    LocalMonitorTest()
        : panel(WindowRole::panel, field = new QLineEdit), island(WindowRole::island, nullptr) {
        panel.setFrame(ScreenRect{0, 0, 300, 200});
        island.setFrame(ScreenRect{0, 0, 60, 24});
        panel.show(WindowFocus::take);
        island.show(WindowFocus::keep);
        // The callback reads `swallow` at the time of the event, so a test can change the answer
        // without setting the monitor again.
        monitors.setLocal([this](const LocalEvent& event) {
            seen.push_back(event);
            return swallow;
        });
        // A widget has keyboard focus only while its window is active, so the window is activated
        // first and the pending events are then run to let both take effect.
        panel.widget()->activateWindow();
        field->setFocus();
        QApplication::processEvents();
    }

    // Input sent to the QWindow travels from window to widget as real input does, so one key
    // passes through two receivers. This is what gives the "once" in the test below its meaning.
    // The handle exists because the constructor has already shown the panel.
    QWindow* panelWindow() { return panel.widget()->windowHandle(); }

    // Must stay declared before `panel`: the constructor assigns it inside the panel's
    // initializer, and members are initialized in declaration order. Declared later, it would be
    // reset to nullptr after that assignment.
    QLineEdit* field = nullptr;
    QtPanelWindow panel;
    QtPanelWindow island;
    // Declared after both windows because it takes their widgets; it is also destroyed before
    // them.
    QtEventMonitors monitors{panel.widget(), island.widget()};
    std::vector<LocalEvent> seen;
    EventDisposition swallow = EventDisposition::pass;
};

TEST_F(LocalMonitorTest, SeesEachInputOnceBeforeTheWidgetsAndTellsTheWindows) {
    // Modifier and lock keys alone are no key presses.
    for (Qt::Key held : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Meta,
                         Qt::Key_CapsLock, Qt::Key_NumLock})
        QTest::keyClick(panelWindow(), held);
    QTest::keyClick(panelWindow(), Qt::Key_X);
    QTest::mouseClick(panelWindow(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(panelWindow(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(island.widget()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, 5));
    // Six modifier and lock keys, one letter, two left clicks and one right click were sent. The
    // letter and the left clicks make three; releases and the right click add nothing.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, LocalEvent::Kind::key);
    EXPECT_EQ(seen[0].target, EventTarget::panel);
    EXPECT_EQ(seen[0].key.focus, TextFocus::text);
    EXPECT_EQ(seen[1].kind, LocalEvent::Kind::press);
    EXPECT_EQ(seen[1].target, EventTarget::panel);
    EXPECT_EQ(seen[2].kind, LocalEvent::Kind::press);
    EXPECT_EQ(seen[2].target, EventTarget::island);
    EXPECT_EQ(field->text(), "x");  // passed on
}

TEST_F(LocalMonitorTest, ASwallowedKeyNeverReachesTheWidget) {
    swallow = EventDisposition::swallow;
    QTest::keyClick(panelWindow(), Qt::Key_X);
    EXPECT_EQ(field->text(), "");
    // An empty callback removes the monitor. `swallow` still says swallow, so the x arriving now
    // shows that nobody is asked any more.
    monitors.setLocal({});
    QTest::keyClick(panelWindow(), Qt::Key_X);
    EXPECT_EQ(field->text(), "x");
}

TEST_F(LocalMonitorTest, AKeyDuringAnInputMethodCompositionSaysSo) {
    // The first argument is the preedit text: shown in the field but not yet part of it, which is
    // the state of an unfinished composition.
    QInputMethodEvent composing(QString::fromUtf8("ã"), {});
    QApplication::sendEvent(field, &composing);
    QTest::keyClick(panelWindow(), Qt::Key_Escape);
    // The commit event has an empty preedit, so it ends the composition and leaves the field in
    // ordinary text entry.
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("ã"));
    QApplication::sendEvent(field, &committed);
    QTest::keyClick(panelWindow(), Qt::Key_Escape);
    // Without focus in the field there is no text target, yet the window still gets the key and
    // the monitor reports it.
    field->clearFocus();
    QTest::keyClick(panelWindow(), Qt::Key_Escape);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].key.focus, TextFocus::composing);
    EXPECT_EQ(seen[1].key.focus, TextFocus::text);
    EXPECT_EQ(seen[2].key.focus, TextFocus::none);
}

// The test entry selects the offscreen platform, so there is no X connection to read from. Null
// widgets are accepted here.
TEST(QtEventMonitorsTest, WithoutAnXServerNoGlobalPressesAreRead) {
    QtEventMonitors monitors(nullptr, nullptr);
    EXPECT_FALSE(monitors.globalPressesAvailable());
}

}  // namespace
}  // namespace korvane
