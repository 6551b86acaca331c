"""The request card, end to end: an agent's hook call pops the panel without taking focus,
and real clicks and keys through X answer it (or must not)."""

import json
import time

from bench import check, holds_within
from scenarios import scenario
import fixtures

ALLOW = "Разрешить один раз"
ARMING = 0.45  # the card's answer controls take no input this long after it shows


def app_with_card(b, payload, before_request=None):
    """The app with its panel hidden, then a hook call whose card it pops: (app, hook, time
    the card showed). `before_request(app)` runs just before the hook call."""
    fixtures.codex_home(b)
    b.start_tray_host()
    env = b.start_accessibility()
    app = b.start_app(env=env)
    app.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    app.hidden_panel()
    if before_request:
        before_request(app)
    hook = b.hook("claude", payload)
    app.wait_state(lambda s: s["panelVisible"] and len(s["requests"]) == 1, 5,
                   "panel popped with the request")
    return app, hook, time.monotonic()


def focus_panel(app):
    """Opens the popped panel focused, as the user does to answer from the keyboard."""
    app.activate()
    app.focused_panel("after Activate", seam=False)


def click(b, node):
    x, y = node.centre
    b.x("xdotool", "mousemove", str(x), str(y), "click", "1")


def after_arming(shown):
    time.sleep(max(0.0, shown + ARMING + 0.15 - time.monotonic()))


@scenario
def prompt_pops_unfocused(b):
    """A request's pop leaves another application's focus alone."""
    editor = {}

    def focus_editor(app):
        editor["window"] = b.other_window()
        check(not app.has_input_focus(), "the hidden panel holds the focus")

    app, _, _ = app_with_card(b, fixtures.permission_request(), focus_editor)
    b.accessibility.find(app.process.pid, ALLOW, "push button")
    stolen = holds_within(lambda: app.has_input_focus() or app.state()["panelFocused"], 0.5)
    check(not stolen, "the panel popped for a request takes the focus")
    check(b.active_window() == editor["window"], "the editor lost the focus to the popped panel")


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
    app, hook, _ = app_with_card(b, fixtures.permission_request())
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
    b.keys_for(typed)
    app, hook, shown = app_with_card(b, payload)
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
