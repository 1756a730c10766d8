# SPDX-License-Identifier: MIT
# The stand-in board's window beside the panel: sockets, inputs and a restart, read over AT-SPI.
import os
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

    def settle_and_close(self, window):
        time.sleep(1.5)  # the query after the press
        self.assertTrue(self.program.running())
        self.desktop.close_request(window)
        self.assert_exit_zero(5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
