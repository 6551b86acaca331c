"""The request card, end to end: an agent's hook call pops the panel without taking focus,
and real clicks and keys through X answer it (or must not)."""

import json
import time

from bench import check
from scenarios import scenario
import fixtures

ALLOW = "Разрешить один раз"
ARMING = 0.45  # the card's answer controls take no input this long after it shows


def app_with_card(b, payload, focus_elsewhere=True):
    """The app with its panel hidden (and, when asked, another application's window focused),
    then a hook call whose card it pops: (app, hook, card time)."""
    fixtures.codex_home(b)
    b.start_tray_host()
    env = b.start_accessibility()
    app = b.start_app(env=env)
    app.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    app.hidden_panel()
    editor = b.other_window() if focus_elsewhere else None
    hook = b.hook("claude", payload)
    state = app.wait_state(lambda s: s["panelVisible"] and len(s["requests"]) == 1, 5,
                           "panel popped with the request")
    shown = time.monotonic()
    b.known_fault(not state["panelFocused"] and not app.has_input_focus(),
                  "the panel popped for a request takes the focus")
    if editor:
        b.known_fault(b.active_window() == editor, "the editor lost the focus to the popped panel")
    return app, hook, shown


def focus_panel(app):
    """Opens the popped panel focused, as the user does to answer from the keyboard."""
    app.activate()
    app.focused_panel("after Activate")


def click(b, node):
    x, y = node.centre
    b.x("xdotool", "mousemove", str(x), str(y), "click", "1")


def after_arming(shown):
    time.sleep(max(0.0, shown + ARMING + 0.15 - time.monotonic()))


@scenario
def prompt_click_allows(b):
    app, hook, shown = app_with_card(b, fixtures.permission_request())
    button = b.accessibility.find(app.process.pid, ALLOW, "push button")
    after_arming(shown)
    click(b, button)
    check(hook.wait(5) == 0, f"the hook exited with {hook.popen.returncode}")
    check(json.loads(hook.output()) == fixtures.ALLOW_REPLY, f"the hook printed {hook.output()!r}")


@scenario
def prompt_keys_never_answer(b):
    app, hook, _ = app_with_card(b, fixtures.permission_request(), focus_elsewhere=False)
    focus_panel(app)
    b.accessibility.find(app.process.pid, ALLOW, "push button")
    time.sleep(ARMING + 0.15)
    b.x("xdotool", "key", "--delay", "80", "Tab", "Tab", "space")
    time.sleep(0.5)
    state = app.state()
    check(hook.running() and len(state["requests"]) == 1,
          f"Tab Tab Space answered the request: {hook.output()!r}, {state}")


@scenario
def prompt_typed_answer(b):
    question = "Как назвать ветку?"
    typed = "  feature/панель с пробелами "
    payload = fixtures.question(question, ["main", "dev"])
    app, hook, shown = app_with_card(b, payload, focus_elsewhere=False)
    focus_panel(app)
    pid = app.process.pid
    field = b.accessibility.find(pid, "Свой ответ")
    after_arming(shown)
    click(b, field)
    b.x("xdotool", "type", "--delay", "20", typed)
    click(b, b.accessibility.find(pid, "Отправить", "push button"))
    check(hook.wait(5) == 0, f"the hook exited with {hook.popen.returncode}")
    reply = json.loads(hook.output())["hookSpecificOutput"]
    check(reply["updatedInput"]["answers"] == {question: typed}, f"the hook got {reply}")
