"""Sessions reaching the running app from disk."""

import time

from scenarios import scenario
import fixtures


@scenario
def codex_log_shows(b):
    fixtures.codex_home(b)
    b.start_tray_host()
    app = b.start_app()
    app.wait_state(lambda s: s["sessions"] == 0 and s["title"] == "", 5, "empty model")

    started = time.monotonic()
    fixtures.add_running_codex_thread(b, "Ship the release")
    app.wait_state(lambda s: (s["sessions"], s["running"], s["title"]) == (1, 1, " 1"), 1.0,
                   "new running Codex session in the count and the title")
    print(f"e2e: the new Codex session showed after {time.monotonic() - started:.2f} s")
