#!/usr/bin/python3
"""An XEmbed system tray for the whole-app tests, the path Qt takes when no StatusNotifier
watcher is on the bus: owns _NET_SYSTEM_TRAY_S0, announces itself with MANAGER, and docks
each icon that asks (SYSTEM_TRAY_REQUEST_DOCK) into a small override-redirect strip at the
top right of the screen, printing "docked WINDOW" (decimal id). Prints "ready" once it owns
the selection. libX11 through ctypes; ends on SIGTERM (the default action)."""

import ctypes
import sys

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY = 1 << 17
SUBSTRUCTURE_NOTIFY = 1 << 19
CW_OVERRIDE_REDIRECT = 1 << 9
CW_BACK_PIXEL = 1 << 1
REQUEST_DOCK = 0
EMBEDDED_NOTIFY = 0
ICON = 24

x11 = ctypes.CDLL("libX11.so.6")


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class Attributes(ctypes.Structure):  # XSetWindowAttributes
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


def declare():
    p, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    for name, res, args in [
            ("XOpenDisplay", p, [ctypes.c_char_p]), ("XDefaultRootWindow", ul, [p]),
            ("XDisplayWidth", i, [p, i]), ("XInternAtom", ul, [p, ctypes.c_char_p, i]),
            ("XCreateWindow", ul, [p, ul, i, i, ui, ui, ui, i, ui, p, ul,
                                   ctypes.POINTER(Attributes)]),
            ("XMapWindow", i, [p, ul]), ("XSetSelectionOwner", i, [p, ul, ul, ul]),
            ("XSendEvent", i, [p, ul, i, ctypes.c_long, ctypes.POINTER(Event)]),
            ("XNextEvent", i, [p, ctypes.POINTER(Event)]),
            ("XReparentWindow", i, [p, ul, ul, i, i]), ("XResizeWindow", i, [p, ul, ui, ui]),
            ("XSelectInput", i, [p, ul, ctypes.c_long]), ("XFlush", i, [p]),
            ("XSync", i, [p, i]), ("XGetSelectionOwner", ul, [p, ul])]:
        function = getattr(x11, name)
        function.restype, function.argtypes = res, args


def client_message(window, message_type, values):
    event = Event()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = message_type
    event.client.format = 32
    for k, v in enumerate(values):
        event.client.data[k] = v
    return event


def main():
    declare()
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(display)
    atom = lambda name: x11.XInternAtom(display, name.encode(), 0)  # noqa: E731
    selection, opcode, xembed = (atom("_NET_SYSTEM_TRAY_S0"), atom("_NET_SYSTEM_TRAY_OPCODE"),
                                 atom("_XEMBED"))
    attributes = Attributes(background_pixel=0x303030, override_redirect=1)
    width = x11.XDisplayWidth(display, 0)
    # Border 0, the parent's depth and visual, InputOutput.
    strip = x11.XCreateWindow(display, root, width - 4 * ICON, 0, 4 * ICON, ICON, 0, 0, 1, None,
                              CW_OVERRIDE_REDIRECT | CW_BACK_PIXEL, ctypes.byref(attributes))
    x11.XSelectInput(display, strip, STRUCTURE_NOTIFY | SUBSTRUCTURE_NOTIFY)
    x11.XMapWindow(display, strip)
    x11.XSetSelectionOwner(display, selection, strip, 0)
    if x11.XGetSelectionOwner(display, selection) != strip:
        print("the tray selection is taken", file=sys.stderr)
        return 1
    manager = client_message(root, atom("MANAGER"), [0, selection, strip, 0, 0])
    x11.XSendEvent(display, root, 0, STRUCTURE_NOTIFY, ctypes.byref(manager))
    x11.XSync(display, 0)
    print("ready", flush=True)

    docked = 0
    event = Event()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        message = event.client
        if event.type != CLIENT_MESSAGE or message.message_type != opcode:
            continue
        if message.data[1] != REQUEST_DOCK:
            continue
        icon = message.data[2] & 0xFFFFFFFF
        x11.XReparentWindow(display, icon, strip, docked * ICON, 0)
        x11.XResizeWindow(display, icon, ICON, ICON)
        x11.XMapWindow(display, icon)
        notify = client_message(icon, xembed, [0, EMBEDDED_NOTIFY, 0, strip, 0])
        x11.XSendEvent(display, icon, 0, 0, ctypes.byref(notify))
        x11.XSync(display, 0)
        docked += 1
        print(f"docked {icon}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
