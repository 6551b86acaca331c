"""One app per user: a second start hands over to the first."""

from bench import APP_NAME, check
from scenarios import scenario
import fixtures


@scenario
def second_instance(b):
    fixtures.codex_home(b)
    b.start_tray_host()
    first = b.start_app()
    first.wait_state(lambda s: s["relayAvailable"], 5, "relay")
    first.hidden_panel()

    second = b.start("second", [b.korvane], env=b.app_env())
    check(second.wait(5) == 0, f"the second start exited with {second.popen.returncode}: "
                               f"{second.errors()}")
    check(first.process.running(), "the first instance ended")
    check(b.owner_pid(APP_NAME) == first.process.pid, "the bus name left the first instance")
    check(b.socket.exists(), "the socket was removed")
    first.wait_state(lambda s: s["panelVisible"], 2, "panel shown by the hand-over")
    first.focused_panel("shown by the hand-over")
    check(len(b.tray_items()) == 1, f"tray items: {b.tray_items()}")

    # The relay still reaches the first instance.
    event = b.hook("claude", {**fixtures.permission_request(), "hook_event_name": "Stop"},
                   interactive=False)
    check(event.wait(5) == 0, "the event call failed")
    check(first.state()["relayAvailable"], "the relay went down")
