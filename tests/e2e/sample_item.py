#!/usr/bin/python3
"""A minimal StatusNotifierItem, the bench's own client: it proves the watcher works before
any app is involved. `sample_item.py TOOLTIP` owns org.kde.StatusNotifierItem-<pid>-1,
serves Title and ToolTip, registers with the watcher, prints "ready", and counts Activate
calls in its Title ("activated N"). Stopped by SIGTERM.
"""

import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Item(dbus.service.Object):
    def __init__(self, bus, tooltip):
        super().__init__(bus, "/StatusNotifierItem")
        self.tooltip = tooltip
        self.activations = 0

    @dbus.service.method(ITEM, in_signature="ii")
    def Activate(self, x, y):
        self.activations += 1

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        tooltip = dbus.Struct(("", dbus.Array([], signature="(iiay)"), self.tooltip, ""),
                              signature="sa(iiay)ss")
        return {"Title": dbus.String(f"activated {self.activations}"), "ToolTip": tooltip}


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = f"{ITEM}-{os.getpid()}-1"
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    item = Item(bus, sys.argv[1] if len(sys.argv) > 1 else "")
    watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
    watcher.RegisterStatusNotifierItem(name, dbus_interface="org.kde.StatusNotifierWatcher")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", flush=True)
    loop.run()
    del item, owned
    return 0


if __name__ == "__main__":
    sys.exit(main())
