#!/usr/bin/python3
"""Runs one whole-app scenario inside a private D-Bus session (scripts/e2e.sh sets up the X
server, the window manager and the session). `run.py --build DIR --work DIR NAME`, or
`run.py --list` (the scenarios; figures run only by name). Exit status: 0 passed, 77 skipped (the reason on standard output), 1 failed.
"""

import argparse
import os
import signal
import sys
import time
import traceback

import bench as benchmod
from scenarios import FIGURES, SCENARIOS


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build")
    parser.add_argument("--work")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    known = {**SCENARIOS, **FIGURES}
    if args.name not in known:
        print(f"e2e: no scenario {args.name!r}; known: {' '.join(known)}", file=sys.stderr)
        return 1

    bench = benchmod.Bench(args.build, args.work)
    started = time.monotonic()
    status, note = 0, ""

    def overdue(*_):
        raise benchmod.Failure(f"the scenario ran longer than {limit} s")
    # Well inside CTest's time-out, so the processes are still stopped and their output shown.
    limit = int(os.environ.get("KORVANE_E2E_LIMIT", "45"))
    signal.signal(signal.SIGALRM, overdue)
    signal.alarm(limit)
    try:
        known[args.name](bench)
    except benchmod.Skip as e:
        status, note = 77, f"skipped: {e}"
    except Exception as e:  # every other exception is a failure of the scenario
        status = 1
        note = f"FAILED: {e}" if isinstance(e, benchmod.Failure) else "FAILED"
        traceback.print_exc()
        for process in bench.processes:
            errors = process.errors().strip()
            if errors:
                print(f"--- {process.name} ({process.pid}) standard error:\n{errors[-4000:]}",
                      file=sys.stderr)
    signal.alarm(0)
    problems = bench.teardown()
    if problems and status != 1:
        status, note = 1, "FAILED: " + "; ".join(problems)
    elapsed = time.monotonic() - started
    print(f"e2e: {args.name} {note or 'passed'} ({elapsed:.1f} s)", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
