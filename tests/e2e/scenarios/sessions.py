"""Sessions reaching the running app from disk, and the sessions tab over them."""

import re
import subprocess
import time

from bench import check, wait_until
from scenarios import scenario
import fixtures

GROUPS = ("Ждут ответа", "В работе", "Недавние")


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


def check_counts(b):
    """`korvane --check` on the bench's home: top-level sessions per source, and per group
    (waiting, running, the rest)."""
    out = subprocess.run([b.korvane, "--check"], env=b.env, capture_output=True, text=True,
                         timeout=30).stdout
    per_source, groups = {}, dict.fromkeys(GROUPS, 0)
    for line in out.splitlines():
        match = re.fullmatch(r"(.+?) (\d+) \[(.*)\] links \d+", line)
        if not match:
            continue
        per_source[match[1]] = int(match[2])
        phases = dict(re.findall(r"Korvane\.Phase\.(\w+): (\d+)", match[3]))
        waiting, running = int(phases.get("waiting", 0)), int(phases.get("running", 0))
        groups["Ждут ответа"] += waiting
        groups["В работе"] += running
        groups["Недавние"] += int(match[2]) - waiting - running
    check(per_source, f"korvane --check listed no sources: {out}")
    return per_source, groups


def sample_app(b):
    fixtures.sample_home(b)
    b.start_tray_host()
    app = b.start_app(env=b.start_accessibility())
    app.wait_state(lambda s: s["sessions"] > 0, 5, "sessions of the sample home")
    return app


@scenario
def sessions_counts_match_check(b):
    app = sample_app(b)
    _, expected = check_counts(b)

    def headings():
        found = {}
        for node in b.accessibility.nodes(app.process.pid):
            title, _, count = node.name.rpartition(", ")
            if title in GROUPS and count.isdigit():
                found[title] = int(count)
        return found
    last = {}

    def probe():
        last["headings"] = headings()
        return last["headings"] == expected
    try:
        wait_until(probe, 5, "group counts of korvane --check")
    except AssertionError:
        check(False, f"the tab's groups {last['headings']} are not --check's {expected}")


def search(b, app, text):
    """Opens the panel focused, focuses the search field with Ctrl+F and types `text` (the
    keys reach the app in order, so the field has the focus before the text comes); returns
    the field once it holds the text."""
    app.activate()
    app.focused_panel("after Activate", seam=False)
    b.x("xdotool", "key", "ctrl+f")
    b.x("xdotool", "type", "--delay", "30", text)

    def field():  # the tab may build its widgets anew when it shows again
        return next((n for n in b.accessibility.nodes(app.process.pid)
                     if n.name == "Поиск по сессиям" and n.role == "text"
                     and b.accessibility.text(n) == text), None)
    return wait_until(field, 2, f"{text!r} in the search field", interval=0.05)


@scenario
def sessions_search_keys(b):
    """Typing filters and counts; the first Escape clears the search, the second hides;
    Return opens the first match."""
    marker = kimi_entry(b)
    app = sample_app(b)
    per_source, _ = check_counts(b)
    pid = app.process.pid
    field = search(b, app, "Kimi")
    b.accessibility.find(pid, f"Найдено сессий {per_source['Kimi']}")

    b.x("xdotool", "key", "Escape")
    wait_until(lambda: b.accessibility.text(field) == "", 2, "search cleared by the first Escape")
    check(not any(n.name.startswith("Найдено сессий") for n in b.accessibility.nodes(pid)),
          "the count stays after the search was cleared")
    check(app.state()["panelVisible"], "the first Escape hid the panel")
    b.x("xdotool", "key", "Escape")
    app.wait_state(lambda s: not s["panelVisible"], 2, "panel hidden by the second Escape")

    # Typing highlights the first match, and Return opens it.
    search(b, app, "Kimi")
    b.accessibility.find(pid, f"Найдено сессий {per_source['Kimi']}")
    b.x("xdotool", "key", "Return")
    wait_until(marker.exists, 5, "the first match opened by Return")


def kimi_entry(b):
    """Kimi's desktop entry in the fixture's data folder, whose command appends a line to a
    marker file; returns the marker's path."""
    marker = b.work / "kimi-opened"
    entries = b.home / ".local/share/applications"
    entries.mkdir(parents=True, exist_ok=True)
    (entries / "kimi-desktop.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Kimi\n"
        f"Exec=/bin/sh -c \"echo opened >> {marker}\"\n")
    return marker


@scenario
def sessions_open_kimi(b):
    """A click on a Kimi session launches Kimi's desktop entry."""
    marker = kimi_entry(b)
    app = sample_app(b)
    row = b.accessibility.find(app.process.pid, re.compile(r".+, Kimi, .+"), "push button")
    x, y = row.centre
    b.x("xdotool", "mousemove", str(x), str(y), "click", "1")
    wait_until(marker.exists, 5, "Kimi's desktop entry launched")
    check(marker.read_text() == "opened\n", f"the entry ran {marker.read_text()!r}")


@scenario
def sessions_arrows_wrap(b):
    """Up from the first match highlights the last (the list scrolls to its end), Down from
    the last the first (back to the top); the list is longer than the panel."""
    app = sample_app(b)
    pid = app.process.pid
    search(b, app, "o")

    def first_heading_y():
        heading = next((n for n in b.accessibility.nodes(pid) if n.role == "push button"
                        and n.name.startswith(GROUPS[0] + ", ")), None)
        return heading.y if heading else None
    top = wait_until(first_heading_y, 2, "the first group's heading")
    b.x("xdotool", "key", "Up")
    wait_until(lambda: first_heading_y() < top - 200, 2, "list scrolled to the last match")
    b.x("xdotool", "key", "Down")
    wait_until(lambda: first_heading_y() == top, 2, "list back at the first match")
