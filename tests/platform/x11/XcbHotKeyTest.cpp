#include "platform/x11/XcbHotKey.h"

#include <poll.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "support/XvfbServer.h"

namespace korvane {
namespace {

using testing::XvfbServer;

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXmodmap = "/usr/bin/xmodmap";
constexpr const char* kXset = "/usr/bin/xset";
constexpr uint32_t kSpace = 0x20, kP = 0x70;
constexpr HotKey::Modifiers kCtrlAlt = HotKey::kControl | HotKey::kAlt;
constexpr double kWait = 5.0;

// Counts the activations of one hot key.
struct Counted {
    explicit Counted(const std::string& display) : key(display) {}
    HotKey::Status grab(uint32_t keysym, HotKey::Modifiers modifiers) {
        return key.grab(keysym, modifiers, [this] { ++count; });
    }
    XcbHotKey key;
    int count = 0;
};

class XcbHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!XvfbServer::installed({XvfbServer::kXvfb, kXdotool}))
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh)";
        m_server = XvfbServer::start();
        ASSERT_TRUE(m_server) << "Xvfb did not start";
        m_control = xcb_connect(m_server->display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_control));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_control)).data->root;
    }
    void TearDown() override {
        if (m_control) xcb_disconnect(m_control);
    }

    const std::string& display() const { return m_server->display(); }
    bool xdotool(const std::vector<std::string>& arguments) {
        return m_server->run(kXdotool, arguments);
    }

    // Everything the server did for earlier clients has reached the hot key's socket once a
    // round trip on another connection returns.
    void sync() {
        std::free(xcb_get_input_focus_reply(m_control, xcb_get_input_focus(m_control), nullptr));
    }

    // Waits (bounded) until `hot` has counted `expected` activations, then takes in whatever
    // else arrived, so one too many shows too.
    int settle(Counted& hot, int expected) {
        SystemClock clock;
        const double deadline = clock.steady() + kWait;
        hot.key.dispatch();
        while (hot.count < expected && clock.steady() < deadline) {
            pollfd p{hot.key.fd(), POLLIN, 0};
            if (p.fd < 0) break;
            poll(&p, 1, 100);
            hot.key.dispatch();
        }
        sync();
        hot.key.dispatch();
        return hot.count;
    }

    // A grab by the test's own client: an "other application".
    bool otherGrabs(uint8_t keycode, uint16_t mask) {
        xcb_generic_error_t* error = xcb_request_check(
            m_control, xcb_grab_key_checked(m_control, 0, m_root, mask, keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    std::unique_ptr<XvfbServer> m_server;
    xcb_connection_t* m_control = nullptr;
    xcb_window_t m_root = 0;
};

// The default Xvfb map: space on 65, Control on its bit 4, Alt on Mod1 (8), Num Lock on Mod2.
constexpr uint8_t kSpaceKeycode = 65;
constexpr uint16_t kControlAlt = 4 | 8, kNumLockMask = 16;

TEST_F(XcbHotKeyTest, OnePressOneActivationWhateverTheLocks) {
    Counted hot(display());
    ASSERT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    EXPECT_GE(hot.key.fd(), 0);

    struct Step {
        const char* name;
        std::vector<std::string> before;  // lock keys toggled first
    };
    const std::vector<Step> steps = {
        {"no lock", {}},
        {"caps lock on", {"key", "Caps_Lock"}},
        {"caps and num lock on", {"key", "Num_Lock"}},
        {"num lock on", {"key", "Caps_Lock"}},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.before.empty()) {
            ASSERT_TRUE(xdotool(step.before));
        }
        ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
        EXPECT_EQ(settle(hot, ++expected), expected);
    }
    // Other combinations on the same key are not ours.
    ASSERT_TRUE(xdotool({"key", "ctrl+space", "key", "alt+space", "key", "ctrl+shift+alt+space"}));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    EXPECT_EQ(settle(hot, ++expected), expected);
}

TEST_F(XcbHotKeyTest, TheServersAutoRepeatActivatesOnce) {
    if (!XvfbServer::installed({kXset})) GTEST_SKIP() << "xset is not installed";
    // A short repeat delay, so a hold of a fraction of a second repeats a few dozen times: the
    // hold itself has to last in real time, since the server's repeat runs on its own clock.
    ASSERT_TRUE(m_server->run(kXset, {"r", "rate", "20", "100"}));
    Counted hot(display());
    ASSERT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    ASSERT_TRUE(xdotool({"keydown", "ctrl+alt+space", "sleep", "0.3", "keyup", "space", "keyup",
                         "alt", "keyup", "ctrl"}));
    EXPECT_EQ(settle(hot, 1), 1);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    EXPECT_EQ(settle(hot, 2), 2);
}

TEST_F(XcbHotKeyTest, ACombinationHeldByAnotherClientIsTaken) {
    Counted first(display());
    Counted second(display());
    ASSERT_EQ(first.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    EXPECT_EQ(second.grab(kSpace, kCtrlAlt), HotKey::Status::taken);
    EXPECT_EQ(second.key.status(), HotKey::Status::taken);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    EXPECT_EQ(settle(first, 1), 1);
    EXPECT_EQ(settle(second, 0), 0);

    // Once the holder lets go, choosing the combination again succeeds.
    first.key.release();
    EXPECT_EQ(first.key.status(), HotKey::Status::none);
    EXPECT_EQ(second.grab(kSpace, kCtrlAlt), HotKey::Status::active);
}

TEST_F(XcbHotKeyTest, OneVariantHeldElsewhereLeavesNoneOfOurs) {
    ASSERT_TRUE(otherGrabs(kSpaceKeycode, kControlAlt | kNumLockMask));
    Counted hot(display());
    EXPECT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::taken);
    // Our plain variant was given back: the other client can take it.
    EXPECT_TRUE(otherGrabs(kSpaceKeycode, kControlAlt));
}

TEST_F(XcbHotKeyTest, ChoosingAnotherCombinationDropsTheFirst) {
    Counted hot(display());
    ASSERT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    ASSERT_EQ(hot.grab(kP, kCtrlAlt), HotKey::Status::active);
    // Events keep their order, so a stray activation of the space would show before the P's.
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space", "key", "ctrl+alt+p"}));
    EXPECT_EQ(settle(hot, 1), 1);
    EXPECT_TRUE(otherGrabs(kSpaceKeycode, kControlAlt));

    hot.key.release();
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+p"}));
    EXPECT_EQ(settle(hot, 1), 1);
}

TEST_F(XcbHotKeyTest, ReleasedOnDestruction) {
    {
        Counted hot(display());
        ASSERT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    }
    EXPECT_TRUE(otherGrabs(kSpaceKeycode, kControlAlt));
}

TEST_F(XcbHotKeyTest, TakenAgainOnTheNewKeyAfterAKeyboardMapChange) {
    if (!XvfbServer::installed({kXmodmap})) GTEST_SKIP() << "xmodmap is not installed";
    Counted hot(display());
    ASSERT_EQ(hot.grab(kSpace, kCtrlAlt), HotKey::Status::active);
    // The space moves to another key; the old key gets a letter.
    ASSERT_TRUE(m_server->run(kXmodmap, {"-e", "keycode 65 = a", "-e", "keycode 200 = space"}));
    settle(hot, 0);  // takes in the MappingNotify
    EXPECT_EQ(hot.key.status(), HotKey::Status::active);
    EXPECT_TRUE(otherGrabs(kSpaceKeycode, kControlAlt));
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    EXPECT_EQ(settle(hot, 1), 1);
}

TEST_F(XcbHotKeyTest, TheActionMaySwitchTheCombination) {
    Counted hot(display());
    ASSERT_EQ(hot.key.grab(kSpace, kCtrlAlt,
                           [&] {
                               ++hot.count;
                               hot.grab(kP, kCtrlAlt);
                           }),
              HotKey::Status::active);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space"}));
    EXPECT_EQ(settle(hot, 1), 1);
    EXPECT_EQ(hot.key.status(), HotKey::Status::active);
    ASSERT_TRUE(xdotool({"key", "ctrl+alt+space", "key", "ctrl+alt+p"}));
    EXPECT_EQ(settle(hot, 2), 2);
}

// Environment variables for one test, restored after it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(XcbHotKeyDisplay, WaylandOnlyWithoutAnXDisplay) {
    EXPECT_EQ(displayKind(":0", "wayland-0"), DisplayKind::x11);
    EXPECT_EQ(displayKind(":0", nullptr), DisplayKind::x11);
    EXPECT_EQ(displayKind(nullptr, "wayland-0"), DisplayKind::wayland);
    EXPECT_EQ(displayKind("", "wayland-0"), DisplayKind::wayland);
    EXPECT_EQ(displayKind(nullptr, ""), DisplayKind::none);
    EXPECT_EQ(displayKind(nullptr, nullptr), DisplayKind::none);

    ScopedEnv noDisplay("DISPLAY", nullptr);
    {
        ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
        XcbHotKey key;
        EXPECT_EQ(key.grab(kSpace, kCtrlAlt, [] {}), HotKey::Status::wayland);
        EXPECT_EQ(key.fd(), -1);
        key.dispatch();
    }
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    XcbHotKey key;
    EXPECT_EQ(key.grab(kSpace, kCtrlAlt, [] {}), HotKey::Status::failed);
}

TEST(XcbHotKeyDisplay, AnUnreachableDisplayFails) {
    XcbHotKey key(":65000");
    EXPECT_EQ(key.grab(kSpace, kCtrlAlt, [] {}), HotKey::Status::failed);
    EXPECT_EQ(key.fd(), -1);
}

}  // namespace
}  // namespace korvane
