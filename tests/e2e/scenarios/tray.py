"""The tray item of the running app, seen through our watcher."""

from scenarios import scenario
from bench import check, holds_within, wait_until
import fixtures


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
    b.known_fault(not stolen and b.active_window() == editor,
                  "the panel opened at launch takes the focus")
