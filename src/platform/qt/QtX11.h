#pragma once
// What the Qt ports need of Qt's own X connection: the connection itself, replies owned
// until they go out of scope, and the screen Qt connected to ($DISPLAY's ":n.s"). Main
// thread only, like the connection's other users.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace korvane::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb hands out replies, errors and events allocated with malloc.
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Qt's connection; none without the xcb platform.
xcb_connection_t* qtConnection();
// The screen number of $DISPLAY (":1.2" is screen 2), which Qt connects to.
int defaultScreen();
// The root window of that screen; none when the server has no such screen.
xcb_window_t rootWindow(xcb_connection_t* connection);

}  // namespace korvane::x11
