"""The global hot key of the running app, pressed through X (xdotool goes through the
server, so the app's root grab is what takes it)."""

import time

from bench import HERE, PYTHON, check
from scenarios import scenario
import fixtures

KEY = "ctrl+alt+space"
UNAVAILABLE = "Korvane · Выберите сочетание в настройках панели"


def app_with_hot_key(b):
    fixtures.codex_home(b)
    b.start_tray_host()
    app = b.start_app()
    app.wait_state(lambda s: not s["shortcutUnavailable"] and "Ctrl+Alt+Space" in s["tooltip"],
                   5, "registered hot key")
    app.hidden_panel()
    return app


def panel_after_key(app, visible, what):
    app.wait_state(lambda s: s["panelVisible"] == visible, 2, what)


@scenario
def hotkey_toggles_panel(b):
    app = app_with_hot_key(b)
    b.x("xdotool", "key", KEY)
    panel_after_key(app, True, "panel after the hot key")
    b.x("xdotool", "key", KEY)
    panel_after_key(app, False, "hidden panel after the second press")
    # The grab holds the Num Lock variant too (scripts/e2e.sh turns Num Lock off again).
    b.x("xdotool", "key", "Num_Lock")
    b.x("xdotool", "key", KEY)
    panel_after_key(app, True, "panel after the hot key with Num Lock on")


@scenario
def hotkey_held_toggles_once(b):
    app = app_with_hot_key(b)
    check("auto repeat:  on" in b.x("xset", "q"), "the server does not repeat held keys")
    b.x("xdotool", "keydown", KEY)
    changes, last = 0, False
    deadline = time.monotonic() + 1.5  # past the repeat delay: the server repeats the key
    while time.monotonic() < deadline:
        visible = app.state()["panelVisible"]
        changes += visible != last
        last = visible
        time.sleep(0.01)
    b.x("xdotool", "keyup", KEY)
    time.sleep(0.3)
    visible = app.state()["panelVisible"]
    changes += visible != last
    check((changes, visible) == (1, True),
          f"a held hot key changed the panel {changes} times, ending visible={visible}")


@scenario
def hotkey_held_by_another_client(b):
    grabber = b.start("grabber", [PYTHON, str(HERE / "key_grabber.py"), "space", "control",
                                  "mod1"])
    b.wait_for_line(grabber, "ready", 5)
    fixtures.codex_home(b)
    b.start_tray_host()
    app = b.start_app()
    app.wait_state(lambda s: s["shortcutUnavailable"], 5, "unavailable hot key")
    check(app.becomes(lambda s: s["tooltip"] == UNAVAILABLE, 1),
          f"the tray tooltip does not name the unavailable hot key ({app.state()['tooltip']!r})")
    app.hidden_panel()
    b.x("xdotool", "key", KEY)
    time.sleep(0.5)
    check(not app.state()["panelVisible"], "the other client's key opened the panel")
