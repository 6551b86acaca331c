"""The tray item of the running app, seen through our watcher."""

from scenarios import scenario
from bench import check, wait_until
import fixtures


@scenario
def tray_registers(b):
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app()
    entry = app.tray_entry()

    state = app.wait_state(lambda s: s["panelVisible"], 5, "panel opened at launch")
    b.known_fault(not state["panelFocused"] and not app.has_input_focus(),
                  "the panel opened at launch takes the focus")
    check("Ctrl+Alt+Space" in state["tooltip"], f"the tooltip names no hot key: {state}")
    # The tooltip repeats the title, which changes as the first read lands: compare one moment.
    wait_until(lambda: app.state()["tooltip"] in b.tooltip_texts(entry), 2,
               f"the item's tooltip {b.tooltip_texts(entry)} as the app's {app.state()['tooltip']!r}")

    # A host that sends clicks: Activate over the bus toggles the panel, opening it focused.
    app.click_tray()
    app.wait_state(lambda s: not s["panelVisible"], 2, "panel hidden by the item's Activate")
    app.click_tray()
    app.wait_state(lambda s: s["panelVisible"], 2, "panel after the second Activate")
    app.focused_panel("opened from the tray")
