# SPDX-License-Identifier: MIT
# The stand-in board's window beside the panel: sockets, inputs and a restart, read over AT-SPI.
import os
import signal
import tempfile
import time
import unittest

import harness as h
from accessibility import AppReader
from e2e_case import AccessibleE2ECase
from test_panel import press_commands

SOCKETS = [f"Steckdose {n:02d}" for n in range(1, 17)]


class BoardWindowJourneys(AccessibleE2ECase):

    def open_both(self, *board_options):
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=self.workdir)
        os.chmod(runtime, 0o700)
        env = dict(self.desktop.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        self.board = h.Board(self.workdir, "--window", "--adc1", "512", "--adc2", "1023",
                             "--port1", "1", "--port2", "0", *board_options, env=env)
        self.board.start()
        self.desktop.wait_window("AVR-NET-IO: Simulator")
        self.sim = AppReader("boardsim")
        self.sim.find("Steckdose 16")
        self.start_program()
        return self.log_in()

    def sockets_on(self):
        return [name for name in SOCKETS if self.sim.description(name) == "EIN"]

    def test_a_press_switches_its_socket_lamp_and_a_group_switches_it_off(self):
        window = self.open_both()
        self.set_minimum_press(window)
        self.assertEqual(self.sockets_on(), [], "every socket starts off")
        self.desktop.click(window, h.device_button(56))
        self.sim.wait_description("Steckdose 06", "EIN")
        self.assertEqual(self.sockets_on(), ["Steckdose 06"])
        # Remote control 2's four sockets on, then its group AUS turns them off.
        self.desktop.click(window, h.group_button(80))
        h.wait_for(lambda: self.sockets_on() == SOCKETS[4:8], 15, interval=0.2,
                   what="sockets 05-08 on")
        self.desktop.click(window, h.group_button(84))
        h.wait_for(lambda: self.sockets_on() == [], 15, interval=0.2, what="sockets 05-08 off")
        self.sim.wait_description("Ausgang 7", "AUS")  # the last press ends released
        self.close_main(window)
        self.assertNotIn("tastomat.board", self.program.output(), "no line while all is well")

    def test_inputs_set_in_the_window_are_what_the_panel_reads(self):
        window = self.open_both()
        panel = AppReader("tastomat")
        self.assertEqual(panel.text_at(h.ANALOG_VALUE[1]), "2,50")
        self.sim.set_value("Analogeingang 1", 205)
        self.sim.wait_description("Analogeingang 1", "205", "slider")
        self.assertEqual(self.sim.description("Analogeingang 1 Volt"), "1,00 V",
                         "the window shows the panel's volts")
        self.sim.press("Digitaleingang 2")
        self.sim.wait_description("Digitaleingang 2", "EIN", "check box")
        since = time.monotonic()
        self.desktop.click(window, h.QUERY_BUTTON)
        self.board.wait_commands(4, since=since, timeout=10)
        h.wait_for(lambda: panel.text_at(h.ANALOG_VALUE[1]) == "1,00", 10, interval=0.2,
                   what="1,00 in the panel")
        h.wait_for(lambda: panel.text_at(h.DIGITAL_STATE[2]) == "OFFEN", 10, interval=0.2,
                   what="OFFEN for digital input 2 in the panel")
        self.assertEqual(panel.text_at(h.ANALOG_VALUE[2]), "4,99", "input 2 unchanged")
        self.assertIn("#window adc1=205", [c for _, c in self.board.entries()])
        # A board that sends every reply a byte at a time is still read whole.
        self.sim.press("Stückweise antworten")
        h.wait_for(lambda: "#window split=1" in [c for _, c in self.board.entries()], 10,
                   what="split replies on")
        self.sim.set_value("Analogeingang 1", 150)
        self.sim.wait_description("Analogeingang 1", "150", "slider")
        self.assertEqual(self.sim.description("Analogeingang 1 Volt"), "0,73 V")
        since = time.monotonic()
        self.desktop.click(window, h.QUERY_BUTTON)
        self.board.wait_commands(4, since=since, timeout=10)
        h.wait_for(lambda: panel.text_at(h.ANALOG_VALUE[1]) != "1,00", 10, interval=0.2,
                   what="a new reading in the panel")
        self.assertEqual(panel.text_at(h.ANALOG_VALUE[1]), "0,73", "not 0,00 from the first byte")
        self.assertEqual([panel.text_at(h.ANALOG_VALUE[2]), panel.text_at(h.DIGITAL_STATE[1]),
                          panel.text_at(h.DIGITAL_STATE[2])], ["4,99", "OFFEN", "OFFEN"])
        self.close_main(window)

    def test_restart_button_then_a_press_arrives_whole_on_the_new_connection(self):
        window = self.open_both()
        self.set_minimum_press(window)
        self.sim.press("Neustart")
        h.wait_for(lambda: self.board.events("hangup"), 10, what="the restart")
        since = time.monotonic()
        self.desktop.click(window, h.device_button(56))
        self.board.wait_commands(8, since=since, timeout=20)
        self.settle_and_close(window)
        # Which connection each command came on, from the "#connection N" lines.
        connection = None
        after = []
        for t, text in self.board.entries():
            if text.startswith("#connection "):
                connection = int(text.split()[1])
            elif not text.startswith("#") and t >= since:
                after.append((connection, text))
        press = [text for c, text in after if c == 2][:8]
        self.assertEqual(press, press_commands(56), "the press, whole, on connection 2")
        self.assertEqual([c for c, _ in after], [2] * len(after), "nothing on the old one")
        self.sim.wait_description("Steckdose 06", "EIN")

    # --- fail-safe: no key left held, no close or click lost -------------------------

    def test_plug_pulled_while_the_key_is_down_then_the_key_is_let_go_on_its_own(self):
        window = self.open_both()
        # The press at its start-up duration: 1,25 s with the key down.
        self.desktop.click(window, h.device_button(56))
        self.sim.wait_description("Gedrückte Taste", "Device 06: EIN", timeout=10)
        self.sim.press("Stecker ziehen")
        # The panel says the socket may have switched; the box stays up. The
        # board keeps its outputs, as a real one does.
        self.desktop.wait_window(h.PROBLEM_TITLE, timeout=20)
        self.assertEqual(self.sim.description("Gedrückte Taste"), "Device 06: EIN")
        self.sim.press("Stecker einstecken")
        # No click: the panel lets go of the key by itself, box or no box.
        self.sim.wait_description("Gedrückte Taste", "keine", timeout=20)
        def released():
            after = [c for _, c in self.board.entries()]
            plugged = max(i for i, c in enumerate(after) if c.startswith("#listen"))
            return [c for c in after[plugged:] if not c.startswith("#")]
        # The channel lets go of the key; the row follows.
        h.wait_for(lambda: len(released()) >= 2, 10, what="the release's two commands")
        self.assertEqual(released(), ["setport 4.0", "setport 1.0"])
        self.answer_box()
        self.close_main(window, timeout=5)
        # Standard error says why, with the board's address, the cause and the
        # command in flight.
        log = self.program.output()
        self.assertRegex(log, r"tastomat\.board: \S+ \S+ board 127\.0\.0\.1:\d+: link lost "
                              r"during 'setport 4\.0': reset by the board")
        self.assertIn("connect failed: connection refused", log)
        self.assertIn("message box: Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. / "
                      "Aktion: Device 06 EIN / Device 06 wurde möglicherweise eingeschaltet.", log)
        self.assertIn("key outputs switched off: no key is held any more", log)

    def test_close_while_the_query_waits_on_a_silent_board_ends_the_program(self):
        window = self.open_both()
        self.query_a_silent_board(window)
        self.desktop.close_request(window)
        # The query gives up (no redo, no box once the close waits), then the end.
        self.assert_exit_zero(12)
        self.assertEqual(self.desktop.windows(h.PROBLEM_TITLE), [])

    def test_close_while_a_message_box_shows_ends_the_program(self):
        window = self.open_both()
        self.query_a_silent_board(window)
        self.desktop.wait_window(h.PROBLEM_TITLE, timeout=20)
        # Qt would drop a close of the window behind a modal box; the panel's is kept.
        self.desktop.close_request(window)
        self.assert_exit_zero(10)

    def test_a_click_made_while_the_query_waits_is_acted_on_after_its_box(self):
        window = self.open_both()
        self.set_minimum_press(window)
        self.query_a_silent_board(window)
        self.desktop.click(window, h.device_button(56))  # held until the query is done
        self.desktop.wait_window(h.PROBLEM_TITLE, timeout=20)
        self.sim.press("Schweigen")  # the board answers again
        h.wait_for(lambda: "#window silent=0" in [c for _, c in self.board.entries()], 10,
                   what="the board answering again")
        self.answer_box()
        # The click was kept: the press goes out and switches the socket.
        self.sim.wait_description("Steckdose 06", "EIN", timeout=20)
        self.sim.wait_description("Gedrückte Taste", "keine", timeout=10)
        self.settle_and_close(window)

    def test_sigterm_in_the_middle_of_a_press_ends_with_the_key_released(self):
        window = self.open_both()
        self.desktop.click(window, h.device_button(56))
        self.sim.wait_description("Gedrückte Taste", "Device 06: EIN", timeout=10)
        os.kill(self.program.proc.pid, signal.SIGTERM)
        # The press ends whole (the key is let go), then the program ends with 0.
        self.assert_exit_zero(15)
        self.sim.wait_description("Gedrückte Taste", "keine", timeout=5)
        self.assertEqual(self.sim.description("Steckdose 06"), "EIN")
        del window

    def query_a_silent_board(self, window):
        """Silences the board, clicks "EINGANGSABFRAGE" and returns once its
        first command waits for a reply."""
        self.sim.press("Schweigen")
        h.wait_for(lambda: "#window silent=1" in [c for _, c in self.board.entries()], 10,
                   what="a silent board")
        since = time.monotonic()
        self.desktop.click(window, h.QUERY_BUTTON)
        self.board.wait_commands(1, since=since, timeout=10)

    def settle_and_close(self, window):
        time.sleep(1.5)  # the query after the press
        self.assertTrue(self.program.running())
        self.desktop.close_request(window)
        self.assert_exit_zero(5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
