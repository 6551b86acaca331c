"""The whole-app bench inside one private D-Bus session: a fixture home with its XDG
folders, the processes a scenario starts (each stopped by its pid at the end, and any
process still carrying the run's marker afterwards is a failure), the tray watcher, the app
and its test seam, hook calls, X focus and keys. Waits poll real time with a deadline: these
tests watch real processes, so there is no fake clock to drive.
"""

import ctypes
import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import dbus

APP_NAME = "dev.korvane.Korvane"
APP_PATH = "/dev/korvane/Korvane"
SEAM = "dev.korvane.Korvane.Test"
WATCHER = "org.kde.StatusNotifierWatcher"
HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"


class Failure(AssertionError):
    pass


class Skip(Exception):
    """The part of the app a scenario needs has not landed (the reason is the message)."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(probe, timeout, what, interval=0.02):
    """Returns probe()'s first truthy value; fails naming `what` and the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"no {what} within {timeout} s (last: {value!r})")
        time.sleep(interval)


def holds_within(probe, timeout, interval=0.02):
    """Whether probe() turns true within `timeout` (for checks that only report)."""
    deadline = time.monotonic() + timeout
    while not probe():
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)
    return True


class Process:
    def __init__(self, name, popen, out, err):
        self.name, self.popen, self.out, self.err = name, popen, out, err

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} still running after {timeout} s") from None

    def output(self):
        return self.out.read_text() if self.out else ""

    def errors(self):
        return self.err.read_text() if self.err else ""


class App:
    """The running app, reached over its bus name."""

    def __init__(self, bench, process):
        self.bench, self.process = bench, process

    def _object(self):
        return self.bench.bus.get_object(APP_NAME, APP_PATH)

    def state(self):
        try:
            text = self._object().State(dbus_interface=SEAM)
        except dbus.DBusException as e:
            if e.get_dbus_name() in ("org.freedesktop.DBus.Error.UnknownMethod",
                                     "org.freedesktop.DBus.Error.UnknownInterface",
                                     "org.freedesktop.DBus.Error.UnknownObject"):
                raise Failure("the app exports no test seam although KORVANE_TEST_SEAM=1")
            raise
        return json.loads(str(text))

    def answer(self, request, text):
        return bool(self._object().Answer(request, text, dbus_interface=SEAM))

    def activate(self):
        self._object().Activate(dbus.Dictionary({}, signature="sv"),
                                dbus_interface="org.freedesktop.Application")

    def windows(self):
        """The app's top-level X windows (Qt marks them with the process id)."""
        return self.bench.windows("--pid", str(self.process.pid))

    def viewable_windows(self):
        """The app's windows that X shows (mapped, with mapped ancestors)."""
        return {w for w in self.windows()
                if "IsViewable" in self.bench.x("xwininfo", "-id", str(w))}

    def has_input_focus(self):
        return self.bench.input_focus() in self.windows()

    def tray_entry(self):
        """The one tray item the app's process registered with the watcher."""
        def mine():
            return [e for e in self.bench.tray_items()
                    if self.bench.owner_pid(e.split("/", 1)[0]) == self.process.pid]
        entries = wait_until(mine, 5, "tray item of the app")
        check(len(entries) == 1, f"the app registered {len(entries)} items: {entries}")
        return entries[0]

    def click_tray(self):
        """A host's click on the tray item (toggles the panel)."""
        self.bench.tray_item(self.tray_entry()).Activate(0, 0,
                                                         dbus_interface="org.kde.StatusNotifierItem")

    def hidden_panel(self):
        """Waits for the panel the app opens once at launch, then hides it from the tray."""
        return self.hidden_panel_by(self.click_tray)

    def hidden_panel_by(self, toggle):
        """Waits for the panel the app opens once at launch, then hides it with `toggle`."""
        self.wait_state(lambda s: s["panelVisible"], 5, "panel opened at launch")
        toggle()
        return self.wait_state(lambda s: not s["panelVisible"], 2, "panel hidden from the tray")

    def becomes(self, predicate, timeout):
        """Whether the state meets `predicate` within `timeout` (for checks that only report)."""
        return holds_within(lambda: predicate(self.state()), timeout)

    def focused_panel(self, what, seam=True):
        """Waits until the panel holds the X input focus (where keys go); with `seam`, the
        app's own `panelFocused` must say so too."""
        wait_until(self.has_input_focus, 2, f"X input focus on the panel ({what})")
        if seam:
            check(self.becomes(lambda s: s["panelFocused"], 1),
                  "panelFocused (Qt's active window) stays false while the panel holds the X "
                  "input focus")

    def wait_state(self, predicate, timeout, what):
        last = {}

        def probe():
            last["state"] = self.state()
            return predicate(last["state"])
        try:
            wait_until(probe, timeout, what)
        except Failure as e:
            raise Failure(f"no {what} within {timeout} s (state: {last.get('state')})") from e
        return last["state"]


class Bench:
    def __init__(self, build, work):
        self.build = Path(build)
        self.work = Path(work)
        self.home = self.work / "home"
        self.runtime = self.work / "run"
        self.marker = f"{os.getpid()}-{time.monotonic_ns()}"
        self.processes = []
        self._display = None
        for folder in (self.home, self.runtime):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "DISPLAY": os.environ["DISPLAY"],
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_STATE_HOME": str(self.home / ".local/state"),
            "XDG_DATA_DIRS": f"{self.work / 'share'}:/usr/local/share:/usr/share",
            "XDG_RUNTIME_DIR": str(self.runtime),
            "LANG": "C.UTF-8",
            "KORVANE_TEST_SEAM": "1",
            "KORVANE_E2E_RUN": self.marker,
        }
        for kept in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if kept in os.environ:
                self.env[kept] = os.environ[kept]
        self.bus = dbus.SessionBus()
        # Services the bus starts on demand (the accessibility bus) live in the fixture too;
        # they end with the session, so they carry no marker.
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        daemon.UpdateActivationEnvironment(
            {k: v for k, v in self.env.items() if k != "KORVANE_E2E_RUN"},
            dbus_interface="org.freedesktop.DBus")

    @property
    def korvane(self):
        return str(self.build / "korvane")

    @property
    def socket(self):
        return self.runtime / f"Korvane-{os.getuid()}.sock"

    # Processes -------------------------------------------------------------------------

    def start(self, name, argv, stdin=None, env=None):
        out = self.work / f"{name}.{len(self.processes)}.out"
        err = self.work / f"{name}.{len(self.processes)}.err"
        with open(out, "wb") as o, open(err, "wb") as e:
            popen = subprocess.Popen(argv, env={**self.env, **(env or {})}, stdout=o, stderr=e,
                                     stdin=subprocess.PIPE if stdin is not None else
                                     subprocess.DEVNULL, cwd=self.work)
        if stdin is not None:
            popen.stdin.write(stdin.encode())
            popen.stdin.close()
        process = Process(name, popen, out, err)
        self.processes.append(process)
        return process

    def stop(self, process, timeout=5.0):
        """SIGTERM, then SIGKILL after `timeout`; the exit status, and whether it needed the
        kill."""
        if process.running():
            process.popen.send_signal(signal.SIGTERM)
        try:
            return process.popen.wait(timeout), False
        except subprocess.TimeoutExpired:
            process.popen.kill()
            return process.popen.wait(), True

    def leftovers(self):
        """Pids of processes (other than ours) whose environment carries this run's marker."""
        needle = f"KORVANE_E2E_RUN={self.marker}".encode()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == os.getpid():
                continue
            try:
                if needle in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                pass
        return found

    def teardown(self):
        problems = []
        for process in reversed(self.processes):
            if process.running():
                _, killed = self.stop(process)
                if killed:
                    problems.append(f"{process.name} ({process.pid}) needed SIGKILL")
        for pid in self.leftovers():
            problems.append(f"process {pid} was left running")
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        return problems

    def wait_for_line(self, process, line, timeout):
        wait_until(lambda: line in process.output().splitlines() or not process.running(),
                   timeout, f"'{line}' from {process.name}")
        check(process.running(), f"{process.name} exited: {process.errors()}")

    def x(self, *argv):
        """Runs an X tool (xdotool, xprop, xwininfo, xset) against the bench's server."""
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=10)
        check(done.returncode == 0, f"{' '.join(argv)} failed: {done.stderr}")
        return done.stdout

    def windows(self, *query):
        """Ids of the windows `xdotool search QUERY...` finds (none is no error)."""
        done = subprocess.run(["xdotool", "search", *query], env=self.env, capture_output=True,
                              text=True, timeout=10)
        return {int(w) for w in done.stdout.split()}

    def input_focus(self):
        """The window holding the X input focus (what keys reach): 0 none, 1 pointer root."""
        if self._display is None:
            self._x11 = ctypes.CDLL("libX11.so.6")
            self._x11.XOpenDisplay.restype = ctypes.c_void_p
            self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            self._x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                                 ctypes.POINTER(ctypes.c_int)]
            self._display = self._x11.XOpenDisplay(self.env["DISPLAY"].encode())
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self._x11.XGetInputFocus(self._display, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def keys_for(self, text):
        """Puts every non-ASCII character of `text` on a spare key, so `xdotool type` finds it
        in the map: remapping a scratch key per character races the app's keymap reload and
        loses characters."""
        free = [int(line.split()[1]) for line in self.x("xmodmap", "-pke").splitlines()
                if line.rstrip().endswith("=")]
        wanted = sorted({c for c in text if ord(c) > 127})
        check(len(wanted) <= len(free), "not enough spare keys for the text")
        for keycode, char in zip(free, wanted):
            self.x("xmodmap", "-e", f"keycode {keycode} = U{ord(char):04X}")

    def active_window(self):
        """The window the window manager says has the focus (0: none)."""
        match = re.search(r"window id # (0x[0-9a-f]+)",
                          self.x("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return int(match.group(1), 16) if match else 0

    def other_window(self):
        """Another application's window (an xmessage), once the window manager focused it."""
        self.start("editor", ["xmessage", "-name", "e2e-editor", "an editor"])
        windows = wait_until(lambda: self.windows("--classname", "e2e-editor"), 5, "editor window")
        return wait_until(lambda: self.active_window() if self.active_window() in windows else 0,
                          5, "focus on the editor")

    # Bus -------------------------------------------------------------------------------

    def owner_pid(self, name):
        bus = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        try:
            return int(bus.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))
        except dbus.DBusException:
            return None

    def start_tray_host(self):
        host = self.start("tray-host", [PYTHON, str(HERE / "tray_host.py")])
        self.wait_for_line(host, "ready", 5)
        return host

    def tray_items(self):
        watcher = self.bus.get_object(WATCHER, "/StatusNotifierWatcher")
        return [str(i) for i in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                            dbus_interface="org.freedesktop.DBus.Properties")]

    def tray_item(self, entry):
        service, path = entry.split("/", 1)
        return self.bus.get_object(service, "/" + path)

    def tooltip_texts(self, entry):
        """The title and the description of an item's ToolTip property."""
        tooltip = self.tray_item(entry).Get("org.kde.StatusNotifierItem", "ToolTip",
                                            dbus_interface="org.freedesktop.DBus.Properties")
        return [str(tooltip[2]), str(tooltip[3])]

    # The app ---------------------------------------------------------------------------

    def start_accessibility(self):
        """Starts the accessibility bus, before the app, and returns the app's environment
        additions that make Qt register its widgets there at once."""
        from a11y import APP_ENV, Accessibility
        self.accessibility = Accessibility(self)
        return APP_ENV

    def app_env(self, env=None):
        """The environment additions of a start in the app mode."""
        env = dict(env or {})
        if "ASAN_OPTIONS" in self.env:
            # Under the sanitizers the app keeps every memory check but two that report the
            # libraries below it: libxkbcommon's strndup over a counted buffer, and what Qt
            # leaks at exit (the tray's platform menu). Leaks of our own code are the unit
            # suites' to find.
            env["ASAN_OPTIONS"] = self.env["ASAN_OPTIONS"] + ":strict_string_checks=0:detect_leaks=0"
        return env

    def start_app(self, args=(), name="app", env=None):
        """Starts `korvane` in the app mode and waits until it owns its bus name."""
        process = self.start(name, [self.korvane, *args], env=self.app_env(env))
        wait_until(lambda: self.owner_pid(APP_NAME) == process.pid or not process.running(),
                   10, "bus name from the app")
        if not process.running():
            status, errors = process.popen.returncode, process.errors()
            if status == 2 and errors.startswith("usage:"):
                raise Skip("the tray app is not built in yet: korvane without a mode prints "
                           "its usage line")
            raise Failure(f"the app exited with {status}: {errors}")
        return App(self, process)

    def hook(self, provider, payload, interactive=True):
        argv = [self.korvane, "hook", provider] + (["--interactive"] if interactive else [])
        return self.start("hook", argv, stdin=json.dumps(payload))
