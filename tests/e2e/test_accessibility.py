# SPDX-License-Identifier: MIT
# What a screen reader reads: every control's name and description over AT-SPI.
import unittest

import harness as h
from accessibility import AppReader
from e2e_case import AccessibleE2ECase
from screen_reader_names import PASSWORD_FIELD, SHOWN_TEXTS, WITH_TOOLTIP

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi  # noqa: F401 (only whether it is there)
except (ImportError, ValueError):  # python3-gi or gir1.2-atspi-2.0 missing
    Atspi = None


def controls_of(window):
    """(role, name, description) of every accessible below window, in order."""
    found = []

    def walk(node):
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            found.append((child.get_role_name(), child.get_name(), child.get_description()))
            walk(child)
    walk(window)
    return found


@unittest.skipIf(Atspi is None, "python3-gi with gir1.2-atspi-2.0 is needed")
class ScreenReader(AccessibleE2ECase):

    def accessible_window(self, title):
        reader = AppReader("tastomat")

        def find():
            app = reader.app()
            for i in range(app.get_child_count()):
                window = app.get_child_at_index(i)
                if window is not None and window.get_name() == title:
                    return window
            return None
        return h.wait_for(find, 20, interval=0.2, what=f"the window '{title}' on AT-SPI")

    def assert_every_reachable_control_named(self, controls):
        for role, name, _ in controls:
            if role in ("push button", "check box", "slider", "spin button", "password text"):
                self.assertTrue(name.strip(), role)

    def test_descriptions_are_the_plain_tooltips(self):
        self.start_board("--adc1", "512", "--port1", "1")
        self.start_program()
        self.desktop.wait_window(h.LOGIN_TITLE)
        login = controls_of(self.accessible_window(h.LOGIN_TITLE))
        self.assertIn(PASSWORD_FIELD, login)
        self.assert_every_reachable_control_named(login)
        window = self.log_in()
        controls = controls_of(self.accessible_window(h.MAIN_TITLE))
        described = [c for c in controls if c[2]]
        self.assertEqual(described, WITH_TOOLTIP)
        # Captions are read as shown, without markup or mnemonics; the texts
        # without a tooltip have no description.
        names = [name for _, name, _ in controls]
        for text in SHOWN_TEXTS:
            self.assertIn(text, names)
        # Every control a user can reach with the keyboard has a name to read.
        self.assert_every_reachable_control_named(controls)
        for _, name, description in controls:
            for markup in ("<", "&", "\u00a0"):
                self.assertNotIn(markup, name + description)
        self.close_main(window)


if __name__ == "__main__":
    unittest.main(verbosity=2)
