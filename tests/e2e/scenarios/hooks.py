"""Interactive hook calls through the running app's relay."""

import json
import signal
import time

from bench import APP_NAME, check
from scenarios import scenario
import fixtures

UNKNOWN = "00000000-0000-4000-8000-000000000000"


def pending_request(b):
    """The app with one interactive PermissionRequest waiting; returns (app, hook, id)."""
    fixtures.codex_home(b)
    b.start_tray_host()
    app = b.start_app()
    app.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    check(b.socket.exists(), f"no socket at {b.socket}")
    hook = b.hook("claude", fixtures.permission_request())
    state = app.wait_state(lambda s: len(s["requests"]) == 1, 5, "queued request")
    check(hook.running(), f"the hook ended before an answer: {hook.output()!r}")
    check(state["title"] == " !", f"a pending request shows no ' !' title: {state}")
    return app, hook, state["requests"][0]


@scenario
def hook_answered(b):
    app, hook, request = pending_request(b)
    check(not app.answer(UNKNOWN, "allow"), "an id that waits for nothing was answered")
    check(hook.running(), "answering another id ended the hook")

    check(app.answer(request, "allow"), "the queued request took no answer")
    check(hook.wait(5) == 0, f"the hook exited with {hook.popen.returncode}")
    check(json.loads(hook.output()) == fixtures.ALLOW_REPLY, f"the hook printed {hook.output()!r}")
    app.wait_state(lambda s: s["requests"] == [] and s["title"] != " !", 2, "answered request gone")


@scenario
def sigterm_releases_hook(b):
    app, hook, _ = pending_request(b)
    started = time.monotonic()
    app.process.popen.send_signal(signal.SIGTERM)
    check(hook.wait(1.0) == 0, f"the hook exited with {hook.popen.returncode}")
    released = time.monotonic() - started
    check(hook.output() == "", f"a released hook printed {hook.output()!r}")
    check(app.process.wait(5) == 0, f"the app exited with {app.process.popen.returncode}")
    check(not b.socket.exists(), "the socket was left behind")
    check(b.owner_pid(APP_NAME) is None, "the bus name outlived the app")
    print(f"e2e: the pending hook was released {released:.2f} s after SIGTERM")
