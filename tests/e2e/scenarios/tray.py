"""The tray item of the running app, seen through our watcher."""

import dbus

from scenarios import scenario
from bench import APP_NAME, HERE, PYTHON, check, holds_within, wait_until
import fixtures

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


@scenario
def tray_registers(b):
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app()
    entry = app.tray_entry()

    state = app.wait_state(lambda s: s["panelVisible"] and s["sessions"] > 0, 5,
                           "panel opened at launch with the sample's sessions")
    check("Ctrl+Alt+Space" in state["tooltip"], f"the tooltip names no hot key: {state}")
    # The item follows the app's tooltip (which changes as the first reads land).
    wait_until(lambda: app.state()["tooltip"] in b.tooltip_texts(entry), 2,
               "the app's tooltip on the item")

    # A host that sends clicks: Activate over the bus toggles the panel, opening it focused.
    # The seam's visibility is what X shows.
    app.click_tray()
    app.wait_state(lambda s: not s["panelVisible"], 2, "panel hidden by the item's Activate")
    wait_until(lambda: not app.viewable_windows(), 2, "no window of the app shown by X")
    app.click_tray()
    app.wait_state(lambda s: s["panelVisible"], 2, "panel after the second Activate")
    wait_until(lambda: len(app.viewable_windows()) == 1, 2, "the panel's window shown by X")
    app.focused_panel("opened from the tray")


@scenario
def launch_leaves_focus(b):
    """The panel opens once at launch without taking the focus from the user's window."""
    fixtures.codex_home(b)
    b.start_tray_host()
    editor = b.other_window()
    app = b.start_app()
    app.wait_state(lambda s: s["panelVisible"], 5, "panel opened at launch")
    stolen = holds_within(lambda: app.has_input_focus() or app.state()["panelFocused"], 0.5)
    check(not stolen and b.active_window() == editor, "the panel opened at launch takes the focus")


def menu_entries(b, entry):
    """The item's context menu as the host reads it (com.canonical.dbusmenu): label → id."""
    path = b.tray_item(entry).Get(ITEM, "Menu", dbus_interface="org.freedesktop.DBus.Properties")
    menu = b.bus.get_object(entry.split("/", 1)[0], path)
    _, (_, _, children) = menu.GetLayout(0, -1, [], dbus_interface=MENU)
    entries = {}
    for child in children:
        number, properties, _ = child
        if properties.get("type") != "separator" and properties.get("visible", True):
            entries[str(properties.get("label", "")).replace("_", "")] = int(number)
    return menu, entries


@scenario
def tray_menu_quits(b):
    """A host that never sends a click: the context menu opens the panel and quits the app."""
    fixtures.codex_home(b)
    b.start_tray_host()
    app = b.start_app()
    app.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    app.hidden_panel()
    menu, entries = menu_entries(b, app.tray_entry())
    check({"Открыть панель", "Завершить Korvane"} <= set(entries), f"menu entries: {entries}")

    def click(label):
        menu.Event(entries[label], "clicked", dbus.Int32(0), dbus.UInt32(0), dbus_interface=MENU)
    click("Открыть панель")
    app.wait_state(lambda s: s["panelVisible"], 2, "panel opened from the menu")
    click("Завершить Korvane")
    check(app.process.wait(5) == 0, f"the app exited with {app.process.popen.returncode}")
    check(not b.socket.exists(), "the socket was left behind")
    check(b.owner_pid(APP_NAME) is None, "the bus name outlived the app")


@scenario
def tray_xembed(b):
    """Without a StatusNotifier watcher the item docks into an XEmbed tray, and a click on
    it toggles the panel."""
    tray = b.start("xembed-tray", [PYTHON, str(HERE / "xembed_tray.py")])
    b.wait_for_line(tray, "ready", 5)
    fixtures.codex_home(b)
    app = b.start_app()
    app.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    docked = wait_until(lambda: [int(line.split()[1]) for line in tray.output().splitlines()
                                 if line.startswith("docked ")], 5, "icon docked in the tray")
    check(len(docked) == 1, f"the app docked {len(docked)} icons")
    app.hidden_panel_by(lambda: click_window(b, docked[0]))
    click_window(b, docked[0])
    app.wait_state(lambda s: s["panelVisible"], 2, "panel after a click on the docked icon")
    app.focused_panel("opened from the XEmbed tray")


def click_window(b, window):
    b.x("xdotool", "mousemove", "--window", str(window), "8", "8", "click", "1")
