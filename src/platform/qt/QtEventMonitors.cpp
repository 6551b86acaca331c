#include "platform/qt/QtEventMonitors.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QWindow>
#include <cstdlib>
#include <unordered_set>

#include "platform/qt/QtX11.h"

namespace korvane {

namespace {

using x11::XcbReply;

// X keycodes are evdev codes + 8; these are the letter keys of the Ctrl shortcuts.
constexpr quint32 kEvdevOffset = 8;
struct LetterKey {
    quint32 evdev;
    int qtKey;
    KeyPosition position;
};
constexpr LetterKey kLetterKeys[] = {
    {30, Qt::Key_A, KeyPosition::a}, {46, Qt::Key_C, KeyPosition::c},
    {33, Qt::Key_F, KeyPosition::f}, {47, Qt::Key_V, KeyPosition::v},
    {45, Qt::Key_X, KeyPosition::x}, {44, Qt::Key_Z, KeyPosition::z},
};

Key roleOf(int key) {
    switch (key) {
        case Qt::Key_Escape:
            return Key::escape;
        case Qt::Key_Return:
            return Key::returnKey;
        case Qt::Key_Enter:
            return Key::keypadEnter;
        case Qt::Key_Up:
            return Key::up;
        case Qt::Key_Down:
            return Key::down;
        case Qt::Key_Space:
            return Key::space;
        default:
            return Key::other;
    }
}

bool isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_ScrollLock:
            return true;
        default:
            return false;
    }
}

uint8_t modifiersOf(Qt::KeyboardModifiers held) {
    uint8_t result = 0;
    if (held & Qt::ShiftModifier) result |= Modifier::shift;
    if (held & Qt::ControlModifier) result |= Modifier::control;
    if (held & Qt::AltModifier) result |= Modifier::alt;
    if (held & Qt::MetaModifier) result |= Modifier::meta;
    return result;
}

// The key's characters without Ctrl applied: Ctrl+F arrives as the control character U+0006.
std::string unmodifiedText(const QKeyEvent& event) {
    const QString text = event.text();
    const bool control = text.size() == 1 && text.at(0).unicode() < 0x20;
    if (control || text.isEmpty()) {
        const int key = event.key();
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::string(1, char('a' + key - Qt::Key_A));
        return control ? std::string() : text.toStdString();
    }
    return text.toStdString();
}

}  // namespace

// Forwards every event of the application to the monitors.
class QtEventMonitors::Filter final : public QObject {
  public:
    explicit Filter(QtEventMonitors& owner) : m_owner(owner) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        return m_owner.filter(receiver, event);
    }

  private:
    QtEventMonitors& m_owner;
};

// X Input raw button presses on the root, read from Qt's X connection: they arrive for every
// press on the server, whichever client it goes to, even while another client grabs the
// pointer.
class QtEventMonitors::RawPresses final : public QAbstractNativeEventFilter {
  public:
    explicit RawPresses(QtEventMonitors& owner) : m_owner(owner) {
        m_connection = x11::qtConnection();
        if (!m_connection) return;
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(m_connection, &xcb_input_id);
        if (!extension || !extension->present) return;
        // Raw events reach a client during other clients' grabs from version 2.1 on. Qt has
        // negotiated its own version on this connection; a refusal here keeps that one.
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(
            m_connection, xcb_input_xi_query_version(m_connection, 2, 2), &error));
        std::free(error);
        if (version && (version->major_version < 2 ||
                        (version->major_version == 2 && version->minor_version < 1)))
            return;
        m_opcode = extension->major_opcode;
        m_root = x11::rootWindow(m_connection);
        if (m_root == XCB_WINDOW_NONE) return;
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
        xcb_flush(m_connection);
        qApp->installNativeEventFilter(this);
        m_available = true;
    }

    ~RawPresses() override {
        *m_lifeline = true;  // presses still queued find no monitors
        if (!m_available) return;
        qApp->removeNativeEventFilter(this);
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
        xcb_input_xi_select_events(m_connection, m_root, 1, &none.head);
        xcb_flush(m_connection);
    }

    bool available() const { return m_available; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
            return false;
        const auto* press = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
        // The left and right buttons; the wheel's steps (4 to 7) are no clicks.
        if (press->detail == 1 || press->detail == 3) pressed();
        return true;
    }

  private:
    // Where the pointer is and whether one of our visible windows is under it (the window
    // manager's frame around it counts too: the chain is walked down to the deepest window).
    void pressed() {
        std::unordered_set<xcb_window_t> ours;
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->isVisible() && window->handle()) ours.insert(xcb_window_t(window->winId()));
        bool over = false;
        ScreenPoint at;
        xcb_window_t current = m_root;
        for (int depth = 0; depth < 16 && current != XCB_WINDOW_NONE; ++depth) {
            XcbReply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
                m_connection, xcb_query_pointer(m_connection, current), nullptr));
            if (!reply) break;
            if (depth == 0) {
                const double ratio = qGuiApp->devicePixelRatio();
                at = ScreenPoint{reply->root_x / ratio, reply->root_y / ratio};
            }
            if (ours.count(current)) over = true;
            current = reply->child;
        }
        // The handler may hide windows: run it after Qt has finished with this event.
        QMetaObject::invokeMethod(
            qApp,
            [owner = &m_owner, watch = m_lifeline, at, over] {
                if (!*watch) owner->rawPress(at, over);
            },
            Qt::QueuedConnection);
    }

    QtEventMonitors& m_owner;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    uint8_t m_opcode = 0;
    bool m_available = false;
    std::shared_ptr<bool> m_lifeline = std::make_shared<bool>(false);  // true once gone
};

QtEventMonitors::QtEventMonitors(QWidget* panel, QWidget* island)
    : m_panel(panel), m_island(island) {
    m_filter = std::make_unique<Filter>(*this);
    qApp->installEventFilter(m_filter.get());
    QObject::connect(qApp, &QApplication::focusChanged, m_filter.get(),
                     [this] { m_composing = false; });
    m_raw = std::make_unique<RawPresses>(*this);
}

QtEventMonitors::~QtEventMonitors() {
    qApp->removeEventFilter(m_filter.get());
}

void QtEventMonitors::setGlobalPress(GlobalPress pressed) {
    m_global = std::move(pressed);
}

void QtEventMonitors::setLocal(Local handler) {
    m_local = std::move(handler);
}

bool QtEventMonitors::globalPressesAvailable() const {
    return m_raw->available();
}

void QtEventMonitors::rawPress(ScreenPoint at, bool overOwnWindow) {
    if (overOwnWindow || !m_global) return;
    GlobalPress pressed = m_global;  // the handler may remove itself
    pressed(at);
}

KeyPosition QtEventMonitors::positionOfKeycode(quint32 keycode) {
    for (const LetterKey& letter : kLetterKeys)
        if (letter.evdev + kEvdevOffset == keycode) return letter.position;
    return KeyPosition::other;
}

KeyEvent QtEventMonitors::keyEvent(const QKeyEvent& event, TextFocus focus) {
    KeyEvent result;
    result.key = roleOf(event.key());
    result.modifiers = modifiersOf(event.modifiers());
    result.text = unmodifiedText(event);
    result.focus = focus;
    if (event.nativeScanCode() != 0) {
        result.position = positionOfKeycode(event.nativeScanCode());
    } else {
        // A synthetic event without a scan code: the Latin letter it names.
        for (const LetterKey& letter : kLetterKeys)
            if (letter.qtKey == event.key()) result.position = letter.position;
    }
    return result;
}

EventTarget QtEventMonitors::targetOf(const QObject* receiver) const {
    if (m_panel && m_panel->windowHandle() == receiver) return EventTarget::panel;
    if (m_island && m_island->windowHandle() == receiver) return EventTarget::island;
    return EventTarget::other;
}

TextFocus QtEventMonitors::textFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || !focus->testAttribute(Qt::WA_InputMethodEnabled)) return TextFocus::none;
    return m_composing ? TextFocus::composing : TextFocus::text;
}

bool QtEventMonitors::filter(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        // A non-empty pre-edit string is a composition in progress; a commit ends it.
        m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        return false;
    }
    // Input reaches a window before its widgets; widgets see it again as it is forwarded.
    if (!m_local || !receiver->isWindowType()) return false;
    LocalEvent local;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            local.kind = LocalEvent::Kind::press;
            break;
        case QEvent::KeyPress:
            // A modifier or lock key alone is no key press, only a change of what is held.
            if (isModifierKey(static_cast<QKeyEvent*>(event)->key())) return false;
            local.kind = LocalEvent::Kind::key;
            local.key = keyEvent(*static_cast<QKeyEvent*>(event), textFocus());
            break;
        case QEvent::Wheel:
            local.kind = LocalEvent::Kind::scroll;
            break;
        default:
            return false;
    }
    local.target = targetOf(receiver);
    Local handler = m_local;  // the handler may replace itself
    return handler(local) == EventDisposition::swallow;
}

}  // namespace korvane
