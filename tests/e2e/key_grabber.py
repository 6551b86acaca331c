#!/usr/bin/python3
"""Another X client holding a key combination: `key_grabber.py KEYSYM MODIFIER...` grabs it on
the root window (passively, as a global hot key does), prints "ready" once the server took
the grab (or "refused" when someone else holds it), and keeps it until SIGTERM.
Modifiers: control, shift, mod1..mod5. libX11 through ctypes: no extra package."""

import ctypes
import signal
import sys

MASKS = {"shift": 1 << 0, "control": 1 << 2, "mod1": 1 << 3, "mod2": 1 << 4, "mod3": 1 << 5,
         "mod4": 1 << 6, "mod5": 1 << 7}
GRAB_MODE_ASYNC = 1
BAD_ACCESS = 10

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                         ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class ErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


errors = []
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ErrorEvent))


@HANDLER
def on_error(display, event):
    errors.append(event.contents.error_code)
    return 0


def main():
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 1
    x11.XSetErrorHandler(on_error)
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(sys.argv[1].encode()))
    mask = 0
    for name in sys.argv[2:]:
        mask |= MASKS[name]
    x11.XGrabKey(display, keycode, mask, x11.XDefaultRootWindow(display), 1, GRAB_MODE_ASYNC,
                 GRAB_MODE_ASYNC)
    x11.XSync(display, 0)
    print("refused" if BAD_ACCESS in errors else "ready", flush=True)
    signal.sigwait({signal.SIGTERM})
    return 0


if __name__ == "__main__":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    sys.exit(main())
