// The Qt windows and event monitors against a real X server with a window manager that gives
// focus (matchbox), read back with the X tools and driven with xdotool clicks.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Subprocess.h"
#include "platform/qt/QtEventMonitors.h"
#include "platform/qt/QtPanelWindow.h"
#include "platform/qt/QtScreens.h"
#include "platform/qt/QtSpin.h"
#include "support/XvfbServer.h"

namespace korvane {
namespace {

using testing::XvfbServer;

constexpr const char* kWindowManager = "/usr/bin/matchbox-window-manager";
constexpr const char* kXprop = "/usr/bin/xprop";
constexpr const char* kXwininfo = "/usr/bin/xwininfo";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXmodmap = "/usr/bin/xmodmap";
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// The server of this process, started before the QApplication.
XvfbServer* g_server = nullptr;

using testing::spin;

std::string hex(WId window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(window));
    return text;
}

// The number after `label` in a tool's output.
std::optional<long long> numberAfter(const std::string& output, const std::string& label) {
    const size_t at = output.find(label);
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(output.substr(at + label.size()));
}

class QtWindowsX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_server) GTEST_SKIP() << "Xvfb or the X tools are missing";
    }

    static std::string tool(const char* program, const std::vector<std::string>& arguments) {
        return g_server->capture(program, arguments).value_or("");
    }
    static bool xdotool(const std::vector<std::string>& arguments) {
        return g_server->run(kXdotool, arguments);
    }
    std::optional<long long> focusedWindow() {
        const std::string out = tool(kXdotool, {"getwindowfocus"});
        if (out.empty()) return std::nullopt;
        return std::stoll(out);
    }
    bool exposed(QtPanelWindow& window) {
        return spin([&] { return window.widget()->windowHandle()->isExposed(); });
    }
    void settle() {
        // A round trip through a second client: what the server did for us is done.
        tool(kXprop, {"-root", "_NET_ACTIVE_WINDOW"});
        QCoreApplication::processEvents();
    }
};

// With no window manager the properties stay as we set them, so they can be read back; the
// window manager's part (dropping them when the window is withdrawn) is done by hand.
TEST_F(QtWindowsX11Test, PanelCarriesItsFrameAndStatesOnEveryMap) {
    QtPanelWindow panel(WindowRole::panel, new QLineEdit);
    panel.setFrame(ScreenRect{100, 40, 412, 492});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        panel.show(WindowFocus::keep);
        ASSERT_TRUE(exposed(panel));
        settle();
        const std::string id = hex(panel.widget()->winId());
        const std::string info = tool(kXwininfo, {"-id", id});
        EXPECT_EQ(numberAfter(info, "Absolute upper-left X:"), 100) << info;
        EXPECT_EQ(numberAfter(info, "Absolute upper-left Y:"), 40) << info;
        EXPECT_EQ(numberAfter(info, "Width:"), 412) << info;
        EXPECT_EQ(numberAfter(info, "Height:"), 492) << info;
        const std::string props = tool(kXprop, {"-id", id, "_NET_WM_STATE", "_NET_WM_DESKTOP"});
        for (const char* state : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                  "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
            EXPECT_NE(props.find(state), std::string::npos) << state << "\n" << props;
        EXPECT_NE(props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << props;
        panel.hide();
        settle();
        ASSERT_TRUE(g_server->run(kXprop, {"-id", id, "-remove", "_NET_WM_STATE"}));
        ASSERT_TRUE(g_server->run(kXprop, {"-id", id, "-remove", "_NET_WM_DESKTOP"}));
    }
}

// A compositor is whoever owns _NET_WM_CM_S0: with one the corners are transparent and
// nothing is cut; without one the window is masked to its rounded shape.
TEST_F(QtWindowsX11Test, RoundedCornersAreTransparentWithACompositorAndCutWithout) {
    {
        QtPanelWindow panel(WindowRole::panel, nullptr);
        EXPECT_EQ(panel.shape(), WindowShape::masked);
        panel.setFrame(ScreenRect{100, 40, 412, 492});
        panel.show(WindowFocus::keep);
        ASSERT_TRUE(exposed(panel));
        EXPECT_EQ(panel.widget()->mask(), QtPanelWindow::maskFor(WindowRole::panel, {412, 492}));
    }

    xcb_connection_t* compositor = xcb_connect(g_server->display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(compositor), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(compositor)).data;
    const xcb_window_t owner = xcb_generate_id(compositor);
    xcb_create_window(compositor, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* selection = xcb_intern_atom_reply(
        compositor, xcb_intern_atom(compositor, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(selection, nullptr);
    xcb_set_selection_owner(compositor, owner, selection->atom, XCB_CURRENT_TIME);
    std::free(selection);
    std::free(xcb_get_input_focus_reply(compositor, xcb_get_input_focus(compositor), nullptr));

    QtPanelWindow panel(WindowRole::panel, nullptr);
    QtPanelWindow island(WindowRole::island, nullptr);
    for (QtPanelWindow* window : {&panel, &island}) {
        EXPECT_EQ(window->shape(), WindowShape::translucent);
        EXPECT_TRUE(window->widget()->testAttribute(Qt::WA_TranslucentBackground));
        window->setFrame(ScreenRect{100, 40, 200, 100});
        window->show(WindowFocus::keep);
        ASSERT_TRUE(exposed(*window));
        EXPECT_TRUE(window->widget()->mask().isEmpty());
    }
    xcb_disconnect(compositor);  // the selection goes with its owner
}

// Keys as X delivers them: the letter shortcuts go by the key's place, so Ctrl and the key
// that carries a Cyrillic letter where the US layout has F is still Ctrl+F.
TEST_F(QtWindowsX11Test, KeysCarryTheirPlaceOnEveryLayout) {
    if (!XvfbServer::installed({kXmodmap})) GTEST_SKIP() << "xmodmap is not installed";
    auto* field = new QLineEdit;
    QtPanelWindow panel(WindowRole::panel, field);
    panel.setFrame(ScreenRect{100, 40, 412, 492});
    panel.show(WindowFocus::take);
    ASSERT_TRUE(exposed(panel));
    field->setFocus();
    ASSERT_TRUE(spin([&] { return panel.widget()->isActiveWindow(); }));
    QtEventMonitors monitors(panel.widget(), nullptr);
    std::vector<KeyEvent> keys;
    monitors.setLocal([&](const LocalEvent& event) {
        if (event.kind == LocalEvent::Kind::key && event.target == EventTarget::panel)
            keys.push_back(event.key);
        return EventDisposition::swallow;
    });
    auto press = [&](const char* key) {
        const size_t before = keys.size();
        ASSERT_TRUE(xdotool({"key", key}));
        ASSERT_TRUE(spin([&] { return keys.size() > before; })) << key;
    };

    press("ctrl+f");
    press("KP_Enter");
    press("Escape");
    ASSERT_TRUE(g_server->run(kXmodmap, {"-e", "keycode 41 = Cyrillic_a Cyrillic_A"}));
    settle();
    press("ctrl+Cyrillic_a");
    ASSERT_TRUE(g_server->run(kXmodmap, {"-e", "keycode 41 = f F"}));

    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].position, KeyPosition::f);
    EXPECT_EQ(keys[0].modifiers, Modifier::control);
    EXPECT_EQ(keys[0].text, "f");
    EXPECT_EQ(keys[0].focus, TextFocus::text);
    EXPECT_EQ(keys[1].key, Key::keypadEnter);
    EXPECT_EQ(keys[1].modifiers, 0);
    EXPECT_EQ(keys[2].key, Key::escape);
    EXPECT_EQ(keys[3].position, KeyPosition::f);
    EXPECT_EQ(keys[3].modifiers, Modifier::control);
    EXPECT_NE(keys[3].text, "f");  // the layout's own letter
    EXPECT_EQ(field->text(), "");  // every key was swallowed before the field
}

// Under a window manager that gives focus to every window it maps.
class QtWindowsManagedX11Test : public QtWindowsX11Test {
  protected:
    static void SetUpTestSuite() {
        if (!g_server || !XvfbServer::installed({kWindowManager})) return;
        s_windowManager = g_server->spawn(kWindowManager, {"-use_titlebar", "no"});
        // Ready once it names itself on the root window.
        for (int tries = 0; s_windowManager && tries < 500; ++tries)
            if (tool(kXprop, {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id #") !=
                std::string::npos)
                return;
        s_windowManager.reset();
    }
    static void TearDownTestSuite() {
        s_windowManager.reset();  // stopped by its pid
        if (g_server) g_server->run(kXprop, {"-root", "-remove", "_NET_SUPPORTING_WM_CHECK"});
    }
    void SetUp() override {
        QtWindowsX11Test::SetUp();
        if (!IsSkipped() && !s_windowManager) GTEST_SKIP() << "matchbox-window-manager is missing";
    }

    static std::unique_ptr<Subprocess> s_windowManager;
};

std::unique_ptr<Subprocess> QtWindowsManagedX11Test::s_windowManager;

TEST_F(QtWindowsManagedX11Test, PanelKeepsItsFrame) {
    QtPanelWindow panel(WindowRole::panel, new QLineEdit);
    panel.setFrame(ScreenRect{100, 40, 412, 492});
    panel.show(WindowFocus::keep);
    ASSERT_TRUE(exposed(panel));
    settle();
    const std::string info = tool(kXwininfo, {"-id", hex(panel.widget()->winId())});
    EXPECT_EQ(numberAfter(info, "Absolute upper-left X:"), 100) << info;
    EXPECT_EQ(numberAfter(info, "Absolute upper-left Y:"), 40) << info;
    EXPECT_EQ(numberAfter(info, "Width:"), 412) << info;
    EXPECT_EQ(numberAfter(info, "Height:"), 492) << info;
}

TEST_F(QtWindowsManagedX11Test, ShowingWithoutFocusLeavesItWhereItWasAndTakingItMovesIt) {
    QtPanelWindow editor(WindowRole::panel, new QLineEdit);  // stands in for another app
    editor.setFrame(ScreenRect{700, 300, 300, 200});
    editor.show(WindowFocus::take);
    ASSERT_TRUE(exposed(editor));
    const long long editorId = static_cast<long long>(editor.widget()->winId());
    ASSERT_TRUE(spin([&] { return focusedWindow() == editorId; })) << "the editor never got focus";

    QtPanelWindow panel(WindowRole::panel, new QLineEdit);
    panel.setFrame(ScreenRect{100, 40, 412, 492});
    panel.show(WindowFocus::keep);
    ASSERT_TRUE(exposed(panel));
    settle();
    EXPECT_EQ(focusedWindow(), editorId);

    QtPanelWindow island(WindowRole::island, nullptr);
    island.setFrame(ScreenRect{600, 0, 60, 24});
    island.show(WindowFocus::take);  // the island never takes it, even when asked
    ASSERT_TRUE(exposed(island));
    settle();
    EXPECT_EQ(focusedWindow(), editorId);

    // A press on the panel (into its search field) gives it the focus.
    const long long panelId = static_cast<long long>(panel.widget()->winId());
    ASSERT_TRUE(xdotool({"mousemove", "300", "300", "click", "1"}));
    EXPECT_TRUE(spin([&] { return focusedWindow() == panelId; }));
    EXPECT_TRUE(panel.acceptsFocus());

    // Hidden and shown again without focus: it refuses the focus again.
    ASSERT_TRUE(xdotool({"mousemove", "800", "350", "click", "1"}));  // back to the editor
    ASSERT_TRUE(spin([&] { return focusedWindow() == editorId; }));
    panel.hide();
    panel.show(WindowFocus::keep);
    ASSERT_TRUE(exposed(panel));
    settle();
    EXPECT_EQ(focusedWindow(), editorId);
    EXPECT_FALSE(panel.acceptsFocus());

    panel.show(WindowFocus::take);
    EXPECT_TRUE(spin([&] { return focusedWindow() == panelId; }));
}

// Raw presses carry no position: the pointer is read when the press is handled, so each click
// is handled before the pointer moves on (a click on our windows is seen there too).
TEST_F(QtWindowsManagedX11Test, OnlyPressesOutsideOurWindowsAndPopupsAreGlobal) {
    QtPanelWindow panel(WindowRole::panel, new QLineEdit);
    panel.setFrame(ScreenRect{100, 40, 412, 492});
    panel.show(WindowFocus::keep);
    QtPanelWindow island(WindowRole::island, nullptr);
    island.setFrame(ScreenRect{600, 0, 60, 24});
    island.show(WindowFocus::keep);
    ASSERT_TRUE(exposed(panel));
    ASSERT_TRUE(exposed(island));

    QtEventMonitors monitors(panel.widget(), island.widget());
    ASSERT_TRUE(monitors.globalPressesAvailable());
    std::vector<ScreenPoint> presses;
    int local = 0;
    monitors.setGlobalPress([&](ScreenPoint at) { presses.push_back(at); });
    monitors.setLocal([&](const LocalEvent& event) {
        if (event.kind == LocalEvent::Kind::press) ++local;
        return EventDisposition::pass;
    });
    settle();
    auto clickOurs = [&](int x, int y) {
        const int before = local;
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
        ASSERT_TRUE(spin([&] { return local > before; })) << x << "," << y;
    };
    auto clickElsewhere = [&](int x, int y, const char* button) {
        const size_t before = presses.size();
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", button}));
        ASSERT_TRUE(spin([&] { return presses.size() > before; })) << x << "," << y;
    };

    clickOurs(300, 300);                                               // the panel
    clickOurs(630, 10);                                                // the island
    ASSERT_TRUE(xdotool({"mousemove", "1000", "700", "click", "4"}));  // a wheel step
    ASSERT_TRUE(xdotool({"mousemove", "1000", "700", "click", "2"}));  // the middle button
    clickElsewhere(1000, 700, "1");
    clickElsewhere(50, 700, "3");
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(presses[0], (ScreenPoint{1000, 700}));
    EXPECT_EQ(presses[1], (ScreenPoint{50, 700}));

    // A popup of ours is ours too.
    QMenu menu;
    menu.addAction("Первый");
    menu.addAction("Второй");
    menu.popup(QPoint(900, 100));
    ASSERT_TRUE(spin([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
    settle();
    const QRect inMenu = menu.geometry();
    const int beforeMenu = local;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(inMenu.center().x()),
                         std::to_string(inMenu.top() + 6), "click", "1"}));
    ASSERT_TRUE(spin([&] { return local > beforeMenu; }));
    menu.hide();
    clickElsewhere(50, 600, "1");
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[2], (ScreenPoint{50, 600}));

    // Removed: no more calls, while the local monitor still sees its clicks.
    monitors.setGlobalPress({});
    ASSERT_TRUE(xdotool({"mousemove", "1000", "700", "click", "1"}));
    clickOurs(300, 300);
    EXPECT_EQ(presses.size(), 3u);
}

TEST_F(QtWindowsX11Test, ScreensReportTheServersScreenAndThePointer) {
    QtScreens screens;
    const std::vector<Screen> all = screens.screens();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].frame, (ScreenRect{0, 0, kScreenWidth, kScreenHeight}));
    EXPECT_NE(all[0].number, 0u);
    ASSERT_TRUE(xdotool({"mousemove", "321", "123"}));
    EXPECT_EQ(screens.pointer(), (ScreenPoint{321, 123}));
}

}  // namespace
}  // namespace korvane

// Starts the server before the QApplication connects, and stops it by pid after it has gone.
int main(int argc, char** argv) {
    using korvane::testing::XvfbServer;
    std::unique_ptr<XvfbServer> server;
    if (XvfbServer::installed(
            {XvfbServer::kXvfb, korvane::kXprop, korvane::kXwininfo, korvane::kXdotool}))
        server = XvfbServer::start(korvane::kScreenWidth, korvane::kScreenHeight);
    if (server) {
        korvane::g_server = server.get();
        qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    korvane::g_server = nullptr;
    server.reset();
    return result;
}
