"""Figures of the running app, not tests: bench/idle.sh runs them through scripts/e2e.sh.
They print numbers and fail only when the app does not run."""

import os
import signal
import time

from bench import check
from scenarios import figure
import fixtures

TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def cpu_seconds(pid):
    # utime and stime are fields 14 and 15; the command name may hold spaces, so count
    # from the closing parenthesis.
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_mib(pid):
    values = {}
    for line in open(f"/proc/{pid}/status"):
        key, _, rest = line.partition(":")
        if key in ("VmRSS", "VmHWM", "Threads"):
            values[key] = int(rest.split()[0])
    return values["VmRSS"] / 1024, values["VmHWM"] / 1024, values["Threads"]


@figure
def idle(b):
    """The app on the sample home with no agent writing and its panel closed: CPU over a
    minute (or $KORVANE_IDLE_SECONDS) after it settled, and its resident memory."""
    seconds = float(os.environ.get("KORVANE_IDLE_SECONDS", "60"))
    signal.alarm(int(seconds) + 45)
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app()
    state = app.wait_state(lambda s: s["sessions"] > 0, 10, "sessions of the sample home")
    app.hidden_panel()  # left alone: the panel opened at launch is closed again
    time.sleep(5)  # start-up reads, the first scans and the tray registration settle
    pid = app.process.pid
    before, started = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    used, elapsed = cpu_seconds(pid) - before, time.monotonic() - started
    check(app.process.running(), "the app ended while idle")
    rss, peak, threads = memory_mib(pid)
    print(f"idle: {state['sessions']} sessions, {elapsed:.0f} s: CPU {used:.2f} s = "
          f"{100 * used / elapsed:.3f}% of a core (aim: under 0.1%)")
    print(f"idle: RSS {rss:.1f} MiB, peak {peak:.1f} MiB (aim: under 80 MiB), {threads} threads")
