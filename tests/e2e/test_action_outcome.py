# SPDX-License-Identifier: MIT
# What an action leaves behind: the box after the board is lost in a press's
# query, the keyboard focus after that box, a close asked for during a group.
import time
import unittest

import harness as h
from accessibility import AppReader
from e2e_case import AccessibleE2ECase
from test_panel import QUERY, press_commands

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError):  # python3-gi or gir1.2-atspi-2.0 missing
    Atspi = None

DEVICE_06_ON = 56
# Start-up (release and first query) plus Device 06's press: the board answers
# these, so the first command it leaves unanswered is the query's GETADC 1.
PRESS_DONE_AT = h.START_COMMANDS + 8
CLOSING_SUFFIX = " – wird nach der laufenden Aktion beendet"
NOT_DONE = "Die Aktion wurde nicht ausgeführt!"


@unittest.skipIf(Atspi is None, "python3-gi with gir1.2-atspi-2.0 is needed")
class ActionOutcomeJourneys(AccessibleE2ECase):

    def open_panel(self, *board_options):
        self.start_board("--adc1", "512", "--port1", "1", *board_options)
        self.start_program()
        window = self.log_in()
        self.panel = AppReader("tastomat")
        return window

    # --- reading the program over AT-SPI ---------------------------------------

    def accessible_window(self, title, timeout=20):
        def find():
            app = self.panel.app()
            for i in range(app.get_child_count()):
                window = app.get_child_at_index(i)
                if window is not None:
                    window.clear_cache()
                    if window.get_name() == title:
                        return window
            return None
        return h.wait_for(find, timeout, interval=0.2, what=f"the window '{title}' on AT-SPI")

    def below(self, node):
        node.clear_cache()
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                child.clear_cache()
                yield child
                yield from self.below(child)

    @staticmethod
    def has_state(node, state):
        return node.get_state_set().contains(state)

    def focused_control(self):
        """(role, name, description) of the focused control of the main window, or None."""
        for node in self.below(self.accessible_window(h.MAIN_TITLE)):
            if self.has_state(node, Atspi.StateType.FOCUSED):
                return (node.get_role_name(), node.get_name(), node.get_description())
        return None

    def box_lines(self, box_title=h.PROBLEM_TITLE):
        """The lines of the message box's text, as a screen reader reads its label."""
        window = self.accessible_window(box_title)
        # The text is the box's longest label (Qt may add an empty informative one).
        labels = [n.get_name() for n in self.below(window) if n.get_role_name() == "label"]
        text = max(labels, key=len, default="")
        return text.replace("\r", "\n").split("\n")

    def logged_boxes(self):
        """The text of every message box the program logged, each as its lines."""
        marker = "message box: "
        boxes = []
        # A box's text is one log line; its own line breaks are written " / ".
        for line in self.program.output().split("\n"):
            if marker in line:
                boxes.append(line.split(marker, 1)[1].rstrip("\r").split(" / "))
        return boxes

    # --- the board lost in the query that follows a press -----------------------

    def lose_the_board_in_device_06s_query(self):
        """Device 06 EIN at its start-up duration; the board answers the whole
        press, then falls silent from the query on, on this connection and on
        the one the program reconnects with. Returns the main window and the
        message box once it shows."""
        window = self.open_panel("--silent-after", str(PRESS_DONE_AT))
        since = time.monotonic()
        self.desktop.click(window, h.device_button(DEVICE_06_ON))
        press = self.board.wait_commands(8, since=since, timeout=20)
        self.assertEqual(self.commands_text(press[:8]), press_commands(DEVICE_06_ON))
        # The first connection goes silent by its count; this keeps the board
        # silent for the reconnect's redo (it lands well inside a reply time-out).
        self.board.set(silent=1)
        box = self.desktop.wait_window(h.PROBLEM_TITLE, timeout=30)
        # Silent from the query's first command on: the press was answered
        # whole, the query went unanswered on both connections.
        after = self.commands_text(self.board.commands(since))
        self.assertEqual(after, press_commands(DEVICE_06_ON) + ["GETADC 1", "GETADC 1"],
                         "the press, then the query's first command and its redo")
        self.assertEqual(len(self.board.events("connect")), 2, "one reconnect")
        return window, box

    def test_board_lost_in_the_query_after_device_06_on_names_the_action_and_the_switch(self):
        self.lose_the_board_in_device_06s_query()
        expected = ["Die Verbindung zum AVR-NET-IO-Board ist unterbrochen.",
                    "Aktion: Device 06 EIN",
                    "Device 06 wurde eingeschaltet.",
                    "Die Eingänge konnten nicht gelesen werden."]
        # As a screen reader reads the box, and as the program logs it.
        shown = [line for line in self.box_lines() if line.strip()]
        self.assertEqual(shown, expected, "the box's text")
        self.assertEqual(self.logged_boxes(), [expected], "one box, logged with its text")
        self.assertNotIn(NOT_DONE, "\n".join(shown), "the socket did switch")
        self.assertIn("#device Device 06: EIN", [c for _, c in self.board.entries()])

    def test_space_after_the_box_repeats_device_06_at_most_and_presses_no_other_socket(self):
        window, box = self.lose_the_board_in_device_06s_query()
        # The board answers again, so a repeated press would reach it whole.
        self.board.set(silent=0, **{"silent-after": -1})
        h.wait_for(lambda: "#control silent=0" in [c for _, c in self.board.entries()], 10,
                   what="the board answering again")
        # The box has the keys: Space is its OK, as one dismisses a box.
        h.wait_for(lambda: self.desktop.xdotool("getactivewindow").strip() == str(box), 10,
                   what="the message box to be the active window")
        since = time.monotonic()
        self.desktop.key("space")
        self.desktop.wait_no_window(h.PROBLEM_TITLE)
        # The keyboard focus is back on the button that started the action.
        device_06_on = ("push button", "EIN", "EIN-Schalter für 'Device 06'")
        h.wait_for(lambda: self.focused_control() == device_06_on, 10, interval=0.2,
                   what=f"the focus on Device 06 EIN (it is on {self.focused_control()})")
        self.assertEqual(self.board.commands(since), [], "dismissing the box pressed nothing")
        # Space again: at most Device 06 EIN once more, never another socket.
        h.wait_for(lambda: self.desktop.xdotool("getactivewindow").strip() == str(window), 10,
                   what="the main window to be active again")
        pressed = time.monotonic()
        self.desktop.key("space")
        repeat = press_commands(DEVICE_06_ON) + QUERY
        try:
            self.board.wait_commands(len(repeat), since=pressed, timeout=15)
        except h.HarnessError:
            pass  # nothing pressed is right too; what came is checked below
        time.sleep(1.0)  # anything more would follow at once
        after = self.commands_text(self.board.commands(pressed))
        self.assertIn(after, ([], repeat), "only Device 06 EIN, whole, may follow")
        devices = [c for t, c in self.board.entries() if c.startswith("#device") and t >= since]
        self.assertIn(devices, ([], ["#device Device 06: EIN"]))
        self.assertEqual(self.desktop.windows(h.PROBLEM_TITLE), [], "no further box")
        print(f"second Space: {'Device 06 EIN again' if after else 'nothing pressed'}")
        self.close_main(window, timeout=5)

    # --- a close asked for during a group ---------------------------------------

    def test_close_during_a_group_is_shown_at_once_and_acted_on_after_the_group(self):
        window = self.open_panel()
        # 500 ms a press: remote control 1's four presses take about 9 s.
        self.panel.set_value("Dauer des Sendetastendrucks in ms", 500)
        h.wait_for(lambda: self.panel.text_at(h.PRESS_DURATION_TEXT) == "500", 10,
                   interval=0.2, what="the press duration to read 500")
        # Before the close, a control outside the group is live.
        query = self.panel.find("EINGANGSABFRAGE", "push button")
        self.assertTrue(self.has_state(query, Atspi.StateType.ENABLED), "query button enabled")
        since = time.monotonic()
        self.desktop.click(window, h.group_button(79))
        self.board.wait_commands(1, since=since, timeout=15)
        asked = time.monotonic()
        self.desktop.close_request(window)
        title = h.MAIN_TITLE + CLOSING_SUFFIX
        h.wait_for(lambda: self.desktop.xdotool("getwindowname", window).rstrip("\n") == title,
                   3, what=f"the title '{title}'")
        shown = time.monotonic() - asked
        # Every control of the main window is greyed, not only the group's.
        controls = [n for n in self.below(self.accessible_window(title))
                    if n.get_role_name() in ("push button", "slider", "check box",
                                             "spin button")]
        self.assertGreater(len(controls), 40, "the main window's controls on AT-SPI")
        live = [(n.get_role_name(), n.get_name(), n.get_description()) for n in controls
                if self.has_state(n, Atspi.StateType.ENABLED) or
                self.has_state(n, Atspi.StateType.SENSITIVE)]
        read = time.monotonic()
        self.assertEqual(live, [], "controls not greyed while the program waits to end")
        # All the while the group went on: it ends whole, then the program with 0.
        code = self.program.wait_exit(30)
        ended = time.monotonic()
        self.assertEqual(code, 0, f"exit code; output:\n{self.program.output()}")
        entries = self.board.commands(since)
        texts = self.commands_text(entries)
        group = []
        for control_id in (47, 48, 49, 50):
            group += press_commands(control_id)
        self.assertEqual(texts[:32], group, "the group's four presses, whole")
        self.assertIn(texts[32:], ([], QUERY), "nothing but the group's query after it")
        self.assertLess(read, entries[31][0], "title and greyed controls seen during the group")
        self.assertGreaterEqual(ended, entries[31][0], "ended after the group")
        devices = [c for _, c in self.board.entries() if c.startswith("#device")]
        self.assertEqual(devices, [f"#device Device 0{n}: EIN" for n in (1, 2, 3, 4)])
        self.assertEqual(self.desktop.windows(h.PROBLEM_TITLE), [], "no box")
        print(f"close to closing title: {shown:.2f} s, controls read {read - asked:.2f} s "
              f"after the close of a {entries[31][0] - entries[0][0]:.1f} s group; "
              f"last command to exit: {ended - entries[-1][0]:.2f} s")


if __name__ == "__main__":
    unittest.main(verbosity=2)
