"""The app's widgets as the accessibility bus (AT-SPI) shows them: role, accessible name
(a widget's label), state and screen rectangle, so a scenario can find a button by its label
and click its centre with xdotool. The bus is started before the app, and the app is started
with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (Qt then registers with the registry at once)."""

from dataclasses import dataclass

import dbus

from bench import wait_until

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
PROPERTIES = "org.freedesktop.DBus.Properties"
SCREEN = dbus.UInt32(0)
# Bits of the AT-SPI state set.
FOCUSED, SENSITIVE, SHOWING = 12, 24, 25

APP_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"}


@dataclass
class Node:
    role: str
    name: str
    x: int
    y: int
    width: int
    height: int
    states: int
    address: tuple  # (bus name, object path) on the accessibility bus

    def has(self, bit):
        return bool(self.states >> bit & 1)

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2


class Accessibility:
    def __init__(self, bench):
        launcher = bench.bus.get_object("org.a11y.Bus", "/org/a11y/bus")
        self.bus = dbus.bus.BusConnection(str(launcher.GetAddress(dbus_interface="org.a11y.Bus")))

    def _application(self, pid):
        registry = self.bus.get_object("org.a11y.atspi.Registry",
                                       "/org/a11y/atspi/accessible/root")
        daemon = self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        for name, path in registry.GetChildren(dbus_interface=ACCESSIBLE):
            try:
                if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                    return name, path
            except dbus.DBusException:
                pass
        return None

    def nodes(self, pid):
        """Every showing node of the app's tree, depth first; [] before it registered."""
        root = self._application(pid)
        if not root:
            return []
        found, pending = [], [root]
        while pending:
            name, path = pending.pop()
            try:
                o = self.bus.get_object(name, path, introspect=False)
                low, high = o.GetState(dbus_interface=ACCESSIBLE)
                states = int(low) | int(high) << 32
                if path != root[1] and not states >> SHOWING & 1:
                    continue
                try:
                    x, y, w, h = o.GetExtents(SCREEN, dbus_interface=COMPONENT)
                except dbus.DBusException:
                    x = y = w = h = 0
                found.append(Node(str(o.GetRoleName(dbus_interface=ACCESSIBLE)),
                                  str(o.Get(ACCESSIBLE, "Name", dbus_interface=PROPERTIES)),
                                  int(x), int(y), int(w), int(h), states, (name, path)))
                children = o.GetChildren(dbus_interface=ACCESSIBLE)
            except dbus.DBusException:
                continue  # a widget that went away while we walked
            pending.extend(reversed([(str(n), str(p)) for n, p in children]))
        return found

    def text(self, node):
        """The text an editable node holds."""
        o = self.bus.get_object(*node.address, introspect=False)
        return str(o.GetText(0, -1, dbus_interface="org.a11y.atspi.Text"))

    def states(self, node):
        """The node's state set now (0 once it is gone)."""
        try:
            o = self.bus.get_object(*node.address, introspect=False)
            low, high = o.GetState(dbus_interface=ACCESSIBLE)
        except dbus.DBusException:
            return 0
        return int(low) | int(high) << 32

    def find(self, pid, name, role=None, timeout=3.0):
        """The first showing node with this accessible name (or whose name matches the
        compiled pattern `name`), and role, waiting for it."""
        def matches(node):
            named = name.fullmatch(node.name) if hasattr(name, "fullmatch") else node.name == name
            return named and (role is None or node.role == role)

        def probe():
            return next((node for node in self.nodes(pid) if matches(node)), None)
        return wait_until(probe, timeout, f"widget {getattr(name, 'pattern', name)!r}",
                          interval=0.05)
