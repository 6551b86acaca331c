/*
 * Looks up Qt's xcb connection and turns the screen number in $DISPLAY into a root window on a
 * given connection.
 */
#include "platform/qt/QtX11.h"

#include <QGuiApplication>

namespace korvane::x11 {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int defaultScreen() {
    // xcb_parse_display writes the host unconditionally: it must get somewhere to write it.
    char* host = nullptr;
    int display = 0, screen = 0;
    // A null name makes xcb read $DISPLAY; a zero return means it could not be parsed, and screen
    // 0 is used.
    if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
    std::free(host);
    return screen;
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    const int screen = defaultScreen();
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem > 1; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

}  // namespace korvane::x11
