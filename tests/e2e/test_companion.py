# SPDX-License-Identifier: MIT
# tastomat-ctl, the command for scripts and timers, against the stand-in board: alone, beside
# the panel (which carries out its calls), beside another of its kind, and with no board.
import os
import signal
import subprocess
import time
import unittest

import harness as h
from accessibility import AppReader
from e2e_case import AccessibleE2ECase
from test_panel import KEYS, QUERY, press_commands

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError):  # python3-gi or gir1.2-atspi-2.0 missing
    Atspi = None

CTL = os.environ.get("TASTOMAT_CTL_EXE", "")
DEVICE_02_ON = 48
DEVICE_06_ON = 56
# The device buttons' ids: Device N EIN of remote control 1 is 46 + N, of 2 is 50 + N.
DEVICE_ON = {1: 47, 2: 48, 3: 49, 4: 50, 5: 55, 6: 56, 7: 57, 8: 58}


class Companion:
    """One run of tastomat-ctl with the password on its standard input."""

    def __init__(self, workdir, name, args, env, password=h.PASSWORD):
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([CTL, *args], stdin=subprocess.PIPE, stdout=out,
                                         stderr=err, env=env, start_new_session=True,
                                         preexec_fn=h._die_with_parent)
        self.started = time.monotonic()
        self.proc.stdin.write((password + "\n").encode())
        self.proc.stdin.close()
        self.ended = None

    def wait(self, timeout):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise h.HarnessError(f"tastomat-ctl still running after {timeout:.1f} s")
        self.ended = self.ended or time.monotonic()
        return code

    def took(self):
        return self.ended - self.started

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode()

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode()

    def stop(self):
        h.stop_group(self.proc)


def units(commands):
    """The commands as whole units (the start's release, a press of a key, the
    query), or None where they do not split so: two programs' commands mixed."""
    known = [("release", h.START_RELEASE), ("query", QUERY)]
    known += [(f"press {cid}", press_commands(cid)) for cid in KEYS]
    out, at = [], 0
    while at < len(commands):
        name = next((n for n, u in known if commands[at:at + len(u)] == u), None)
        if name is None:
            return None
        out.append(name)
        at += len(dict(known)[name])
    return out


def most_keys_held(commands):
    """The most keys down at once: a row output (1, 2) and a channel output
    (3..6) both on make one key."""
    on = set()
    most = 0
    for command in commands:
        if not command.startswith("setport "):
            continue
        output, level = command.split(" ")[1].split(".")
        (on.add if level == "1" else on.discard)(int(output))
        most = max(most, len(on & {1, 2}) * len(on & {3, 4, 5, 6}))
    return most


@unittest.skipIf(Atspi is None, "python3-gi with gir1.2-atspi-2.0 is needed")
@unittest.skipIf(not CTL, "tastomat-ctl not given")
class CompanionJourneys(AccessibleE2ECase):

    def setUp(self):
        super().setUp()
        self.runtime = h.runtime_dir(self.workdir)
        self.companions = []
        self.addCleanup(lambda: [c.stop() for c in self.companions])

    def companion(self, *args, password=h.PASSWORD, bus=True, name=None):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                   DBUS_SESSION_BUS_ADDRESS=self.bus.address if bus else h.NO_BUS)
        run = Companion(self.workdir, name or f"ctl{len(self.companions) + 1}", args, env,
                        password)
        self.companions.append(run)
        return run

    def assert_done(self, run, timeout=30):
        code = run.wait(timeout)
        self.assertEqual(code, 0, f"exit code; stderr:\n{run.stderr()}")
        self.assertEqual(run.stderr(), "", "nothing to tell when all went well")
        self.assertEqual(run.stdout(), "", "standard output is for readings only")

    def open_panel(self):
        self.start_board()
        self.start_program(runtime=self.runtime)
        window = self.log_in()
        self.panel = AppReader("tastomat")
        return window

    def device_button_enabled(self, device):
        description = f"EIN-Schalter für 'Device {device:02d}'"
        node = next(n for n in self.panel.all("push button")
                    if n.get_description() == description)
        return node.get_state_set().contains(Atspi.StateType.ENABLED)

    # --- the command alone ---------------------------------------------------

    def test_on_6_without_the_panel_switches_device_06(self):
        self.start_board()
        run = self.companion("on", "6", "--press-ms", "250")
        self.assert_done(run)
        self.assertIn("#device Device 06: EIN", [c for _, c in self.board.entries()])
        texts = self.commands_text(self.board.commands())
        self.assertEqual(texts, h.START_RELEASE + press_commands(DEVICE_06_ON) + QUERY)
        self.assertEqual(len(self.board.events("connect")), 1)
        print(f"tastomat-ctl on 6 at 250 ms: {run.took():.2f} s")

    def test_a_key_up_the_board_refuses_once_is_told_and_let_go(self):
        # The board refuses the key-up of Device 06 (the 11th command: after the
        # start's six releases and the press's first four): the command says
        # the socket may have switched, and the key is let go at once.
        self.start_board("--refuse-at", "11")
        run = self.companion("on", "6", "--press-ms", "250")
        self.assertEqual(run.wait(30), 3, run.stderr())
        self.assertIn("Das AVR-NET-IO-Board hat einen Befehl nicht bestätigt.", run.stderr())
        self.assertIn("Device 06 wurde möglicherweise eingeschaltet.", run.stderr())
        texts = self.commands_text(self.board.commands())
        self.assertEqual(texts, h.START_RELEASE + press_commands(DEVICE_06_ON)[:5]
                         + ["setport 4.0", "setport 1.0"])

    def test_inputs_go_to_standard_output_as_the_panel_shows_them(self):
        self.start_board("--adc1", "512", "--adc2", "1023", "--port1", "1", "--port2", "0")
        run = self.companion("inputs")
        self.assertEqual(run.wait(20), 0, run.stderr())
        self.assertEqual(run.stdout().splitlines(),
                         ["Analogeingang 1: 2,50 V", "Analogeingang 2: 4,99 V",
                          "Digitaleingang 1: OFFEN", "Digitaleingang 2: GESCHLOSSEN"])
        run = self.companion("inputs", "--json")
        self.assertEqual(run.wait(20), 0, run.stderr())
        self.assertEqual(run.stdout().strip(),
                         '{"analog":[2.5,4.99],"digital":["OFFEN","GESCHLOSSEN"]}')

    def test_a_wrong_password_sends_nothing(self):
        self.start_board()
        run = self.companion("on", "6", password="PFAU")
        self.assertEqual(run.wait(20), 5)
        self.assertIn("Es wurde ein falsches Passwort eingegeben!", run.stderr())
        self.assertEqual(run.stdout(), "")
        self.assertEqual(self.board.events("connect"), [], "the board was never contacted")

    def test_a_board_that_is_away_gives_not_reachable_within_the_time_outs(self):
        # Nobody listens: refused at once. A full listen queue: the connect
        # hangs until its 5 s time-out.
        for options in (None, ("--backlog-full",)):
            with self.subTest(options=options):
                if options:
                    self.start_board(*options)
                run = self.companion("on", "6")
                self.assertEqual(run.wait(30), 4, run.stderr())
                self.assertIn("Das AVR-NET-IO-Board kann nicht gefunden werden!", run.stderr())
                self.assertLess(run.took(), 15.0, "not bounded by the connect time-out")
                if self.board:
                    self.assertEqual(self.board.commands(), [])
                    self.board.stop()
                    self.board = None
                print(f"board away ({options or 'nobody listens'}): exit 4 after "
                      f"{run.took():.2f} s")

    def test_two_commands_started_together_take_turns(self):
        # On the session bus they queue for its name; without one, the lock decides.
        for bus in (True, False):
            with self.subTest(bus=bus):
                self.start_board()
                try:
                    first = self.companion("on", "1", "--press-ms", "250", bus=bus)
                    second = self.companion("on", "2", "--press-ms", "250", bus=bus)
                    self.assert_done(first)
                    self.assert_done(second)
                    texts = self.commands_text(self.board.commands())
                    self.assertIn(units(texts),
                                  (["release", "press 47", "query", "release", "press 48",
                                    "query"],
                                   ["release", "press 48", "query", "release", "press 47",
                                    "query"]),
                                  f"the two runs mixed their commands: {texts}")
                    self.assertEqual(most_keys_held(texts), 1)
                finally:
                    self.board.stop()
                    self.board = None

    # --- beside the panel ------------------------------------------------------

    def test_with_the_panel_running_the_panel_carries_out_the_call(self):
        self.open_panel()
        since = time.monotonic()
        run = self.companion("on", "6", "--press-ms", "1500")
        # The panel greys Device 06's button for the press, as for a click.
        h.wait_for(lambda: not self.device_button_enabled(6), 10, interval=0.1,
                   what="Device 06 EIN to grey")
        h.wait_for(lambda: self.device_button_enabled(6), 20, interval=0.1,
                   what="Device 06 EIN to be live again")
        self.assert_done(run)
        texts = self.commands_text(self.board.commands(since))
        self.assertEqual(texts, press_commands(DEVICE_06_ON) + QUERY)
        self.assertEqual(len(self.board.events("connect")), 1,
                         "one connection at the board: the panel's")
        self.assertEqual(self.desktop.windows(h.PROBLEM_TITLE), [])
        self.assertTrue(self.program.running())

    def test_a_click_and_a_call_at_the_same_moment_run_one_after_the_other(self):
        window = self.open_panel()
        self.set_minimum_press(window)
        time.sleep(0.5)  # the pass after the key takes the slider's new value
        since = time.monotonic()
        run = self.companion("on", "2", "--press-ms", "250")
        self.desktop.click(window, h.device_button(DEVICE_06_ON))
        self.assert_done(run)
        expected = 2 * (8 + len(QUERY))
        self.board.wait_commands(expected, since=since, timeout=20)
        time.sleep(0.5)
        texts = self.commands_text(self.board.commands(since))
        self.assertIn(units(texts), (["press 48", "query", "press 56", "query"],
                                     ["press 56", "query", "press 48", "query"]),
                      f"the click and the call mixed their commands: {texts}")
        self.assertEqual(most_keys_held(texts), 1, "never two keys held at once")
        self.assertEqual(len(self.board.events("connect")), 1)

    def queued_for_the_name(self):
        """The unique names in the queue of the panel's bus name, its owner first."""
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.ListQueuedOwners",
             "string:example.tastomat.DemoTastomat"],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus.address),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return [line.split('"')[1] for line in result.stdout.decode().splitlines()
                if line.strip().startswith("string ")]

    def test_a_call_while_the_panel_shows_a_message_is_refused_at_once(self):
        window = self.open_panel()
        # The board goes away, a query fails: the panel's box waits for its user.
        unplugged = len(self.board.events("unplugged"))
        self.board.set(unplugged=1)
        # The board reads its control file when it changes: the click waits
        # until the plug is out, or the query could still get through.
        h.wait_for(lambda: len(self.board.events("unplugged")) > unplugged, 10,
                   what="the board unplugged")
        self.desktop.click(window, h.QUERY_BUTTON)
        self.desktop.wait_window(h.PROBLEM_TITLE, timeout=30)
        listening = len(self.board.events("listen"))
        self.board.set(unplugged=0)
        h.wait_for(lambda: len(self.board.events("listen")) > listening, 10,
                   what="the board listening again")
        since = time.monotonic()
        run = self.companion("on", "6", "--press-ms", "250")
        code = run.wait(30)
        self.assertEqual(code, 6, f"exit code; stderr:\n{run.stderr()}")
        self.assertLess(run.took(), 5.0, "answered within a few seconds")
        self.assertIn("Das Bedienfeld zeigt eine Meldung, die sein Benutzer erst bestätigen "
                      "muss. Die Aktion wurde nicht ausgeführt!", run.stderr())
        self.assertEqual(self.board.commands(since), [], "nothing reached the board")
        self.assertTrue(self.desktop.windows(h.PROBLEM_TITLE), "the box is still up")
        print(f"a call while a box shows: exit 6 after {run.took():.2f} s")
        # After its OK, the panel carries out calls again.
        self.answer_box()
        since = time.monotonic()
        self.assert_done(self.companion("on", "6", "--press-ms", "250"))
        self.assertEqual(self.commands_text(self.board.commands(since))[-12:],
                         press_commands(DEVICE_06_ON) + QUERY)

    def test_a_panel_killed_before_it_started_the_call_leaves_it_to_the_command(self):
        window = self.open_panel()
        self.set_maximum_press(window)
        time.sleep(0.5)  # the pass after the key takes the slider's new value
        since = time.monotonic()
        self.desktop.click(window, h.device_button(DEVICE_06_ON))
        # The key is down, held for 5 s; the call waits behind the press.
        h.wait_for(lambda: "setport 4.1" in self.commands_text(self.board.commands(since)), 10,
                   what="Device 06's key down")
        run = self.companion("on", "2", "--press-ms", "250")
        h.wait_for(lambda: len(self.queued_for_the_name()) == 2, 10,
                   what="the command in the name's queue")
        time.sleep(0.5)  # its call on the way to the panel
        killed = time.monotonic()
        os.kill(self.program.proc.pid, signal.SIGKILL)
        code = run.wait(30)
        self.assertEqual(code, 0, f"exit code; stderr:\n{run.stderr()}")
        self.assertNotIn("möglicherweise", run.stderr())
        texts = self.commands_text(self.board.commands(killed))
        # Whoever takes the board after the panel lets go of the key it left down first.
        self.assertEqual(units(texts), ["release", "press 48", "query"],
                         f"the command did not take over cleanly: {texts}")
        self.assertEqual(most_keys_held(self.commands_text(self.board.commands(since))), 1)
        print(f"panel killed with a call queued: the command ran it itself, exit 0 "
              f"{run.took():.2f} s after its start")

    def test_a_panel_started_meanwhile_waits_for_the_command(self):
        self.start_board()
        run = self.companion("group", "1", "on", "--press-ms", "250")
        self.board.wait_commands(1, timeout=15)
        self.start_program(runtime=self.runtime)
        self.enter_password(h.PASSWORD)
        self.desktop.wait_window(h.MAIN_TITLE, timeout=40)
        self.assert_done(run)
        group = h.START_RELEASE + [c for cid in (47, 48, 49, 50) for c in press_commands(cid)]
        self.board.wait_commands(len(group) + len(QUERY) + h.START_COMMANDS, timeout=20)
        texts = self.commands_text(self.board.commands())
        self.assertEqual(units(texts), ["release", "press 47", "press 48", "press 49",
                                        "press 50", "query", "release", "query"],
                         f"the panel did not wait for the command: {texts}")
        self.assertEqual(len(self.board.events("connect")), 2)


if __name__ == "__main__":
    unittest.main()
