"""The bench itself, before any app: X server and window manager up, a private bus, the
watcher registering a client's item and dropping it when the client leaves."""

import re
import subprocess

from bench import HERE, PYTHON, WATCHER, check, wait_until
from scenarios import scenario


@scenario
def bench(b):
    wm = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=b.env,
                        capture_output=True, text=True)
    check("window id" in wm.stdout, f"no window manager on {b.env['DISPLAY']}: {wm.stdout}")
    b.other_window()  # the window manager gives focus to a new window
    # A Num Lock an earlier scenario turned on is off again: it stays on in the server, and
    # a scenario must not pass or fail by it.
    check(re.search(r"Num Lock:\s+off", b.x("xset", "q")), "Num Lock is left on")
    check(b.owner_pid(WATCHER) is None, "the bus already has a tray watcher: it is not private")

    host = b.start_tray_host()
    check(b.owner_pid(WATCHER) == host.pid, "the watcher name belongs to another process")
    item = b.start("sample-item", [PYTHON, str(HERE / "sample_item.py"), "Sample  Ctrl+Alt+Space"])
    b.wait_for_line(item, "ready", 5)
    entry = f"org.kde.StatusNotifierItem-{item.pid}-1/StatusNotifierItem"
    check(b.tray_items() == [entry], f"registered items: {b.tray_items()}")
    check("Sample  Ctrl+Alt+Space" in b.tooltip_texts(entry), "the item's tooltip did not read back")

    b.tray_item(entry).Activate(0, 0, dbus_interface="org.kde.StatusNotifierItem")
    title = b.tray_item(entry).Get("org.kde.StatusNotifierItem", "Title",
                                   dbus_interface="org.freedesktop.DBus.Properties")
    check(title == "activated 1", f"Activate did not reach the item: {title}")

    b.stop(item)
    wait_until(lambda: b.tray_items() == [], 2, "unregistration of the item that left")

    # A second grab of a combination another client holds is refused, as the app's would be.
    grab = [PYTHON, str(HERE / "key_grabber.py"), "space", "control", "mod1"]
    b.wait_for_line(b.start("grabber", grab), "ready", 5)
    b.wait_for_line(b.start("grabber", grab), "refused", 5)
