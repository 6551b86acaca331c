"""The tray item of the running app, seen through our watcher."""

from bench import check, wait_until
from scenarios import scenario
import fixtures

ITEM = "org.kde.StatusNotifierItem"


def app_item(b, app):
    """The one item registered by the app's process."""
    def mine():
        return [e for e in b.tray_items() if b.owner_pid(e.split("/", 1)[0]) == app.process.pid]
    entries = wait_until(mine, 5, "tray item of the app")
    check(len(entries) == 1, f"the app registered {len(entries)} items: {entries}")
    return entries[0]


@scenario
def tray_registers(b):
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app()
    entry = app_item(b, app)

    state = app.state()
    check("Ctrl+Alt+Space" in state["tooltip"], f"the tooltip names no hot key: {state}")
    check(state["tooltip"] in b.tooltip_texts(entry),
          f"the item's tooltip {b.tooltip_texts(entry)} is not the app's {state['tooltip']!r}")

    # A host that sends a click: Activate over the bus shows the panel.
    check(not state["panelVisible"], "the panel shows before anything asked for it")
    b.tray_item(entry).Activate(0, 0, dbus_interface=ITEM)
    app.wait_state(lambda s: s["panelVisible"], 2, "panel after the item's Activate")
