# SPDX-License-Identifier: MIT
# Ends the program does not choose: SIGTERM in the connect, a press, a group or its pause (also
# for tastomat-ctl, and its second Ctrl+C), the display lost mid-press.
import os
import re
import signal
import time
import unittest

import harness as h
from e2e_case import E2ECase
from test_companion import CTL, Companion
from test_panel import press_commands

MAX_PRESS_MS = 5000
HALF_MAX_MS = MAX_PRESS_MS // 2
# The pauses after each command of one press at 5000 ms: about 20 s in all.
MAX_PRESS_PAUSES_MS = [HALF_MAX_MS] * 3 + [MAX_PRESS_MS] + [HALF_MAX_MS] * 3
RELEASE = re.compile(r"setport ([1-6])\.0")


class EndingJourneys(E2ECase):

    def test_sigterm_while_connecting_ends_at_once_without_a_message(self):
        # The listen queue is full: the start's connect hangs until its 5 s
        # time-out, and only then would the program say the board is missing.
        board = self.start_board("--backlog-full")
        self.start_program()
        self.enter_password(h.PASSWORD)
        self.desktop.wait_window(h.CONNECTING_TITLE, timeout=10)
        signalled = time.monotonic()
        os.kill(self.program.proc.pid, signal.SIGTERM)
        # Watch for a box all the way to the end: one would hold the program open.
        boxes = []
        def ended():
            boxes.extend(self.desktop.windows(h.PROBLEM_TITLE))
            return not self.program.running()
        h.wait_for(ended, 15, interval=0.02, what="the program to end")
        took = time.monotonic() - signalled
        self.assertEqual(self.program.proc.returncode, 0, f"output:\n{self.program.output()}")
        self.assertEqual(boxes, [], "a message box showed after the signal")
        # Given up, not timed out: well before the connect's own 5 s.
        self.assertLess(took, 3.0, "the connect was not given up on the signal")
        self.assertEqual(board.events("connect"), [], "the board never accepted")
        self.assertNotIn("kann nicht gefunden werden", self.program.output())
        print(f"signal to exit: {took:.2f} s")

    def test_sigterm_during_a_group_at_5000_ms_ends_after_the_press_in_progress(self):
        self.start_board()
        self.start_program()
        window = self.log_in()
        self.set_maximum_press(window)
        time.sleep(0.5)  # the pass after the key takes the slider's new value
        since = time.monotonic()
        # Remote control 1 all on: Devices 01 to 04, one press after another.
        self.desktop.click(window, h.group_button(79))
        self.board.wait_commands(1, since=since, timeout=15)
        signalled = time.monotonic()
        os.kill(self.program.proc.pid, signal.SIGTERM)
        # The press in progress takes about 20 s more.
        code = self.program.wait_exit(25)
        took = time.monotonic() - signalled
        self.assertEqual(code, 0, f"output:\n{self.program.output()}")
        entries = self.board.commands(since)
        texts = self.commands_text(entries)
        self.assertEqual(texts[:8], press_commands(47), "Device 01's press, whole")
        self.assertLess(signalled, entries[7][0], "the signal came during the press")
        # The key was held for the full 5 s, so the slider stood at 5000.
        for i, pause in enumerate(MAX_PRESS_PAUSES_MS):
            gap_ms = (entries[i + 1][0] - entries[i][0]) * 1000
            self.assertGreaterEqual(gap_ms, pause - 1, f"gap after '{texts[i]}'")
        # No press of Device 02 (or later) began, and no query follows.
        self.assertEqual(texts[8:], [], "only the press in progress")
        self.assertTrue([t for t in self.board.events("close") if t >= entries[7][0]],
                        "the board saw the connection close")
        print(f"signal to exit: {took:.1f} s; after the press: {texts[8:]}")

    def sigterm_and_watch(self, proc, timeout=25):
        """SIGTERM to proc; waits for its end, watching for a message box all
        the way. (seconds from the signal to the end, its exit code)"""
        signalled = time.monotonic()
        os.kill(proc.pid, signal.SIGTERM)
        boxes = []

        def ended():
            boxes.extend(self.desktop.windows(h.PROBLEM_TITLE))
            return proc.poll() is not None
        h.wait_for(ended, timeout, interval=0.05, what="the end after SIGTERM")
        self.assertEqual(boxes, [], "a message box showed after the signal")
        return time.monotonic() - signalled, proc.returncode

    def test_sigterm_with_clicks_queued_behind_a_5000_ms_press_starts_none_of_them(self):
        self.start_board()
        self.start_program()
        window = self.log_in()
        self.set_maximum_press(window)
        time.sleep(0.5)  # the pass after the key takes the slider's new value
        since = time.monotonic()
        self.desktop.click(window, h.device_button(56))  # Device 06 EIN, about 20 s
        self.board.wait_commands(1, since=since, timeout=15)
        origin = self.desktop.client_geometry(window)[:2]
        self.desktop.click(window, h.device_button(55), origin=origin)  # Device 05 EIN
        self.desktop.click(window, h.device_button(61), origin=origin)  # Device 07 AUS
        time.sleep(2)
        took, code = self.sigterm_and_watch(self.program.proc)
        self.assertEqual(code, 0, f"output:\n{self.program.output()}")
        # Device 06's press whole (its key let go), then nothing: neither the
        # press's query nor the queued clicks.
        texts = self.commands_text(self.board.commands(since))
        self.assertEqual(texts, press_commands(56))
        self.assertLess(took, 25)
        print(f"signal to exit: {took:.1f} s; at the board: {len(texts)} commands")

    def test_sigterm_in_a_groups_pause_starts_no_next_press(self):
        self.start_board()
        self.start_program()
        window = self.log_in()
        self.set_maximum_press(window)
        time.sleep(0.5)
        since = time.monotonic()
        self.desktop.click(window, h.group_button(79))  # Devices 01 to 04 EIN
        # Device 01's press ends with its eighth command; then 2.5 s of pause.
        entries = self.board.wait_commands(8, since=since, timeout=40)
        took, code = self.sigterm_and_watch(self.program.proc)
        signalled = time.monotonic() - took
        self.assertLess(signalled, entries[7][0] + HALF_MAX_MS / 1000, "the signal came in the pause")
        self.assertEqual(code, 0, f"output:\n{self.program.output()}")
        self.assertEqual(self.commands_text(self.board.commands(since)), press_commands(47))
        self.assertLess(took, 25)
        print(f"signal in the pause to exit: {took:.2f} s")

    def ctl(self, *args):
        """tastomat-ctl driving the board itself: no session bus, a lock of its own."""
        env = dict(os.environ, XDG_RUNTIME_DIR=h.runtime_dir(self.workdir),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.workdir, "no-bus"))
        env.pop("DISPLAY", None)
        run = Companion(self.workdir, "ctl", args, env)
        self.addCleanup(run.stop)
        return run

    @unittest.skipIf(not CTL, "tastomat-ctl not given")
    def test_ctl_group_at_5000_ms_and_sigterm_in_its_pause_says_what_was_done(self):
        self.start_board()
        run = self.ctl("group", "1", "on", "--press-ms", str(MAX_PRESS_MS))
        start = len(h.START_RELEASE)
        entries = self.board.wait_commands(start + 8, timeout=40)
        took, code = self.sigterm_and_watch(run.proc)
        signalled = time.monotonic() - took
        self.assertLess(signalled, entries[-1][0] + HALF_MAX_MS / 1000, "the signal came in the pause")
        texts = self.commands_text(self.board.commands())
        self.assertEqual(texts, h.START_RELEASE + press_commands(47), "no next press")
        # Device 01 switched, the others not: a socket may have switched.
        self.assertEqual(code, 3, run.stderr())
        err = run.stderr()
        self.assertTrue(err.startswith("tastomat-ctl: Die Aktion wurde abgebrochen.\n"), err)
        self.assertIn("Device 01 wurde eingeschaltet.", err)
        self.assertIn("Device 02 bis Device 04 wurden nicht geschaltet.", err)
        self.assertLess(took, 25)
        print(f"tastomat-ctl: signal in the pause to exit {code}: {took:.2f} s")

    @unittest.skipIf(not CTL, "tastomat-ctl not given")
    def test_ctl_second_ctrl_c_while_the_key_is_down_lets_go_and_ends(self):
        self.start_board()
        run = self.ctl("on", "6", "--press-ms", str(MAX_PRESS_MS))
        start = len(h.START_RELEASE)
        # The fourth command of the press, channel 4 on, puts the key down for 5 s.
        entries = self.board.wait_commands(start + 4, timeout=20)
        key_down = entries[-1][0]
        os.kill(run.proc.pid, signal.SIGINT)
        time.sleep(0.2)
        signalled = time.monotonic()
        os.kill(run.proc.pid, signal.SIGINT)
        code = run.wait(25)
        took = time.monotonic() - signalled
        self.assertLess(signalled, key_down + MAX_PRESS_MS / 1000, "the key was still down")
        self.assertEqual(code, 3, run.stderr())
        # Given up, not run to its end: a new connection lets go of the key,
        # channel before row, and nothing else follows.
        after = [c for t, c in self.board.entries() if t > key_down and
                 (c == "#connect" or not c.startswith("#"))]
        self.assertEqual(after, ["#connect", "setport 4.0", "setport 1.0"])
        self.assertIn("Device 06 wurde möglicherweise eingeschaltet.", run.stderr())
        self.assertIn("Die Taste ist wieder losgelassen.", run.stderr())
        self.assertLess(took, MAX_PRESS_MS / 1000, "the press was not given up")
        print(f"tastomat-ctl: second Ctrl+C to exit {code}: {took * 1000:.0f} ms")

    def test_display_lost_while_the_key_is_down_lets_go_of_it_on_a_new_connection(self):
        # The X server goes: a desktop of this test's own, so the class's stays.
        own = h.Desktop(self.workdir)
        self.addCleanup(own.stop)
        own.start()
        self.desktop = own
        self.desktop.park_mouse()
        self.start_board()
        self.start_program()
        window = self.log_in()
        self.set_maximum_press(window)
        time.sleep(0.5)
        since = time.monotonic()
        self.desktop.click(window, h.device_button(56))
        # The fourth command, channel 4 on, puts the key down for 5 s.
        entries = self.board.wait_commands(4, since=since, timeout=15)
        self.assertEqual(self.commands_text(entries[:4]), press_commands(56)[:4])
        key_down = entries[3][0]
        lost = time.monotonic()
        h.stop_group(own.xvfb)
        self.assertLess(lost, key_down + MAX_PRESS_MS / 1000, "the key was still down")
        # Qt ends the program on the lost display; its exit handler makes one
        # bounded try: a connect and the release's replies.
        code = self.program.wait_exit(20)
        ended = time.monotonic() - lost
        self.assertGreaterEqual(code, 0, f"ended by a signal; output:\n{self.program.output()}")
        after = self.commands_text(self.board.commands(key_down))[1:]
        renewed = [t for t in self.board.events("connection") if t > key_down]
        self.assertTrue(renewed, f"no new connection after the key went down: {after}")
        released = self.board.commands(renewed[0])
        texts = self.commands_text(released)
        self.assertTrue(texts and all(RELEASE.fullmatch(c) for c in texts),
                        f"only outputs switched off on the new connection: {texts}")
        self.assertIn("setport 4.0", texts, "the channel let go")
        self.assertIn("setport 1.0", texts, "the row let go")
        outputs = [int(RELEASE.fullmatch(c).group(1)) for c in texts]
        self.assertEqual(outputs, sorted(outputs, key=lambda o: o <= 2),
                         "channels before rows")
        self.assertLess(released[-1][0] - lost, 10, "the release was not prompt")
        # Nothing else reached the board after the key went down: the press
        # was given up, not carried on.
        self.assertEqual(after, texts, "nothing but the release after the key-down")
        print(f"display lost to exit: {ended:.2f} s, exit code {code}; release: {texts}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
