#include "platform/qt/QtPanelWindow.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPainterPath>
#include <QPolygon>
#include <QResizeEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qt/QtX11.h"

namespace korvane {

namespace {

using x11::XcbReply;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A compositing manager owns the selection _NET_WM_CM_S<n> of the screen it composites.
bool compositorRuns(xcb_connection_t* connection) {
    const int screen = x11::defaultScreen();
    const xcb_atom_t selection = atom(connection, "_NET_WM_CM_S" + std::to_string(screen));
    if (selection == XCB_ATOM_NONE) return false;
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Adds our states to whatever _NET_WM_STATE the unmapped window holds (Qt merges its own in
// when it maps the window) and puts it on every desktop.
void markUnmapped(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    std::vector<xcb_atom_t> states;
    XcbReply<xcb_get_property_reply_t> current(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        states.assign(held, held + xcb_get_property_value_length(current.get()) / 4);
    }
    for (const char* name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
        const xcb_atom_t wanted = atom(connection, name);
        if (wanted != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), wanted) == states.end())
            states.push_back(wanted);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
}

}  // namespace

// The top-level: keeps the content filling it and the mask following its size, and takes the
// focus when the user presses on a panel that was shown without it.
class QtPanelWindow::Host final : public QWidget {
  public:
    Host(QtPanelWindow& owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched == windowHandle())
            m_owner.pressed();
        return false;
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (m_owner.m_content) m_owner.m_content->setGeometry(rect());
        m_owner.applyShape();
    }

  private:
    QtPanelWindow& m_owner;
};

QtPanelWindow::QtPanelWindow(WindowRole role, QWidget* content) : m_role(role) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (role == WindowRole::island) flags |= Qt::WindowDoesNotAcceptFocus;
    m_window = std::make_unique<Host>(*this, flags);
    m_window->setObjectName(role == WindowRole::panel ? "panelWindow" : "islandWindow");
    m_window->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    if (xcb_connection_t* connection = x11::qtConnection();
        connection && compositorRuns(connection))
        m_shape = WindowShape::translucent;
    // The alpha visual has to be chosen before the native window exists.
    if (m_shape == WindowShape::translucent) {
        m_window->setAttribute(Qt::WA_TranslucentBackground);
        m_window->setAutoFillBackground(false);
    }
    setContent(content);
}

QtPanelWindow::~QtPanelWindow() = default;

void QtPanelWindow::setContent(QWidget* content) {
    if (m_content == content) return;
    if (!content) {
        // Taken down: the old views go now, while what they observe still exists.
        for (QPointer<QWidget>& old : m_retired)
            delete old.data();
        m_retired.clear();
        delete m_content.data();
        m_content = nullptr;
        return;
    }
    // The old view may be the one whose handler asked for the new one: it goes once the event
    // loop is back, hidden until then.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        std::erase_if(m_retired, [](const QPointer<QWidget>& old) { return old.isNull(); });
        m_retired.push_back(m_content);
    }
    m_content = content;
    content->setParent(m_window.get());
    content->setGeometry(m_window->rect());
    content->show();
}

QWidget* QtPanelWindow::widget() const {
    return m_window.get();
}

bool QtPanelWindow::visible() const {
    return m_window->isVisible();
}

ScreenRect QtPanelWindow::frame() const {
    const QRect g = m_window->geometry();
    return ScreenRect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

void QtPanelWindow::setFrame(const ScreenRect& frame) {
    m_window->setGeometry(int(std::lround(frame.x)), int(std::lround(frame.y)),
                          int(std::lround(frame.width)), int(std::lround(frame.height)));
}

void QtPanelWindow::show(WindowFocus focus) {
    const bool take = focus == WindowFocus::take && m_role == WindowRole::panel;
    if (!m_window->isVisible()) {
        m_window->winId();  // the native window, still unmapped
        QWindow* native = m_window->windowHandle();
        if (!m_watching) {
            native->installEventFilter(m_window.get());
            m_watching = true;
        }
        // Window managers that give focus to every new window ignore a zero user time: a
        // panel shown without focus refuses it until the user presses on it.
        if (m_role == WindowRole::panel) native->setFlag(Qt::WindowDoesNotAcceptFocus, !take);
        if (xcb_connection_t* connection = x11::qtConnection())
            markUnmapped(connection, static_cast<xcb_window_t>(m_window->winId()));
        m_window->show();
    }
    m_window->raise();
    if (take) focusPanel();
}

void QtPanelWindow::focusPanel() {
    QWindow* native = m_window->windowHandle();
    if (native->flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        native->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    m_window->activateWindow();
}

void QtPanelWindow::pressed() {
    if (m_role == WindowRole::panel && !acceptsFocus()) focusPanel();
}

bool QtPanelWindow::acceptsFocus() const {
    const QWindow* native = m_window->windowHandle();
    return native && !native->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

void QtPanelWindow::hide() {
    m_window->hide();
}

QRegion QtPanelWindow::maskFor(WindowRole role, QSize size) {
    const QRect all(QPoint(0, 0), size);
    if (size.isEmpty()) return QRegion();
    const double radius = role == WindowRole::panel ? kPanelRadius : kIslandRadius;
    QPainterPath path;
    path.addRoundedRect(QRectF(all), radius, radius);
    QRegion region(path.toFillPolygon().toPolygon());
    // The island hangs from the screen's top: square corners there.
    if (role == WindowRole::island) region += QRect(0, 0, size.width(), size.height() / 2);
    return region & all;
}

void QtPanelWindow::applyShape() {
    if (m_shape == WindowShape::masked)
        m_window->setMask(maskFor(m_role, m_window->size()));
    else
        m_window->clearMask();
}

}  // namespace korvane
