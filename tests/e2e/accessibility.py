# SPDX-License-Identifier: MIT
# Reads windows from outside as a screen reader does: AT-SPI over a private D-Bus session.
"""A session bus of its own for a test desktop, and a reader of the
accessibility tree of an application on it (python3-gi, gir1.2-atspi-2.0).

Qt exposes its widgets over AT-SPI when QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
and a session bus is there; the accessibility bus and its registry are
started by D-Bus on first use (at-spi2-core).
"""

import os
import subprocess

import harness as h


class SessionBus:
    """dbus-daemon --session for one desktop; env() gives what a process on
    it needs."""

    def __init__(self):
        self.proc = None
        self.address = None

    def start(self):
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=h._die_with_parent)
        self.address = self.proc.stdout.readline().decode().strip()
        if not self.address:
            raise h.HarnessError("dbus-daemon gave no address")
        # This process reads the tree, so it joins the same bus (before Atspi starts).
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def stop(self):
        h.stop_group(self.proc)
        if self.proc is not None:
            self.proc.stdout.close()


def _atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


class AppReader:
    """The accessibility tree of one running application, found by its name
    ("boardsim", "tastomat"). Every read asks the application afresh."""

    def __init__(self, app_name):
        self.app_name = app_name
        self.Atspi = _atspi()

    def app(self, timeout=20):
        def find():
            desktop = self.Atspi.get_desktop(0)
            desktop.clear_cache()
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is not None and child.get_name() == self.app_name:
                    return child
            return None
        return h.wait_for(find, timeout, interval=0.2, what=f"{self.app_name} on AT-SPI")

    def _nodes(self, node):
        """node and everything below it, depth first."""
        node.clear_cache()
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from self._nodes(child)

    def find(self, name, role_name=None, timeout=10):
        """The first object whose accessible name is exactly name (and of that
        role, e.g. "slider", when a label beside it has the same name)."""
        def search():
            return next((n for n in self._nodes(self.app()) if n.get_name() == name and
                         role_name in (None, n.get_role_name())), None)
        return h.wait_for(search, timeout, interval=0.2, what=f"'{name}' in {self.app_name}")

    def all(self, role_name):
        """Every object of one role ("label", "push button", ...), depth first."""
        return [n for n in self._nodes(self.app()) if n.get_role_name() == role_name]

    def description(self, name, role_name=None):
        node = self.find(name, role_name)
        node.clear_cache()
        return node.get_description()

    def wait_description(self, name, wanted, role_name=None, timeout=10):
        return h.wait_for(lambda: self.description(name, role_name) == wanted, timeout,
                          interval=0.1, what=f"'{name}' to read '{wanted}' "
                          f"(reads '{self.description(name, role_name)}')")

    def set_value(self, name, value):
        """Moves a slider, as a screen reader's user would."""
        if not self.find(name, "slider").set_current_value(float(value)):
            raise h.HarnessError(f"'{name}' took no value {value}")

    def press(self, name):
        """Does a button's default action, as a screen reader's user would."""
        node = self.find(name)
        if not node.do_action(0):
            raise h.HarnessError(f"'{name}' did not take its action")

    def text_at(self, window_rect, role_name="label"):
        """The name of the object of that role whose extents hold the centre
        of window_rect (x, y, w, h in the client area of the application's
        first window). Screen extents less the window's: Qt gives screen
        coordinates for window ones too."""
        screen = self.Atspi.CoordType.SCREEN
        origin = self.app().get_child_at_index(0).get_extents(screen)
        x, y, w, h_ = window_rect
        cx, cy = origin.x + x + w // 2, origin.y + y + h_ // 2
        for node in self.all(role_name):
            box = node.get_extents(screen)
            if box.x <= cx < box.x + box.width and box.y <= cy < box.y + box.height:
                return node.get_name()
        return None
