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


def measure(app, seconds):
    """CPU seconds used over `seconds` of wall time, and the wall time itself."""
    pid = app.process.pid
    before, started = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    check(app.process.running(), "the app ended while idle")
    return cpu_seconds(pid) - before, time.monotonic() - started


@figure
def idle(b):
    """The app on the sample home with no agent writing, after it settled: CPU over a minute
    (or $KORVANE_IDLE_SECONDS) with the panel it opens at launch still open, then as long with
    the panel closed; resident memory at the end."""
    seconds = float(os.environ.get("KORVANE_IDLE_SECONDS", "60"))
    signal.alarm(int(2 * seconds) + 60)
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app()
    state = app.wait_state(lambda s: s["sessions"] > 0 and s["panelVisible"], 10,
                           "sessions of the sample home")
    time.sleep(5)  # start-up reads, the first scans and the tray registration settle
    for label in ("panel open", "panel closed"):
        if label == "panel closed":
            app.click_tray()
            app.wait_state(lambda s: not s["panelVisible"], 2, "panel closed from the tray")
            time.sleep(2)
        used, elapsed = measure(app, seconds)
        print(f"idle, {label}: {state['sessions']} sessions, {elapsed:.0f} s: CPU {used:.2f} s = "
              f"{100 * used / elapsed:.3f}% of a core (aim: under 0.1%)")
    rss, peak, threads = memory_mib(app.process.pid)
    print(f"idle: RSS {rss:.1f} MiB, peak {peak:.1f} MiB (aim: under 80 MiB), {threads} threads")
