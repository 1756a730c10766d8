#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# tastomat-ctl.exe under Wine against boardsim (a Linux program) on loopback: a press, the inputs
# as lines and as JSON, a wrong password, a board that is away, two commands taking turns
# through the session's mutexes; beside the running panel, a call handed to it through its pipe,
# its busy answer while its message box shows, and a call it never started when it is killed. Run by
# ctest with TASTOMAT_CTL_EXE, TASTOMAT_BOARDSIM, TASTOMAT_WINE_RUN (scripts/wine-run),
# TASTOMAT_WINE_PREFIX and TASTOMAT_BOARD_PORT set; the panel's test also needs TASTOMAT_EXE and
# TASTOMAT_DRIVER_EXE (tastomat-driver.exe) and Xvfb.
import json
import os
import subprocess
import tempfile
import time
import unittest

CTL = os.environ["TASTOMAT_CTL_EXE"]
BOARDSIM = os.environ["TASTOMAT_BOARDSIM"]
WINE_RUN = os.environ["TASTOMAT_WINE_RUN"]
PREFIX = os.environ["TASTOMAT_WINE_PREFIX"]
PORT = os.environ["TASTOMAT_BOARD_PORT"]
PANEL = os.environ.get("TASTOMAT_EXE", "")
DRIVER = os.environ.get("TASTOMAT_DRIVER_EXE", "")
PASSWORD = "pfau"
LOGIN_TITLE = "AVR-NET-IO: Passwortabfrage"
MAIN_TITLE = "DEMO-Tastomat V1.4"
PROBLEM_TITLE = "AVR-NET-IO: Problem"
# The panel's controls (ControlId) the tests use.
DEVICE_06_ON_BUTTON = "56"
QUERY_BUTTON = "89"
PRESS_SLIDER = "91"
PRESS_LABEL = "46"

# Device 06: remote control 2 (output 7 on), the EIN row (1), channel 2 (4).
DEVICE_06_ON = ["setport 7.1", "setport 8.0", "setport 1.1", "setport 4.1",
                "setport 4.0", "setport 1.0", "setport 7.0", "setport 8.0"]
# Device 02: remote control 1, the EIN row, channel 2.
DEVICE_02_ON = ["setport 7.0", "setport 8.0", "setport 1.1", "setport 4.1",
                "setport 4.0", "setport 1.0", "setport 7.0", "setport 8.0"]
QUERY = ["GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"]
# Whoever takes the board first lets go of any key left held (channels, then rows), then queries.
START_RELEASE = ["setport 3.0", "setport 4.0", "setport 5.0", "setport 6.0",
                 "setport 1.0", "setport 2.0"]
START_COMMANDS = len(START_RELEASE) + len(QUERY)
# Generous: a busy machine, and Wine's start.
RUN_TIMEOUT_S = 120


def wait_for(condition, timeout_s, what):
    until = time.monotonic() + timeout_s
    while not condition():
        if time.monotonic() >= until:
            raise AssertionError(f"no {what} within {timeout_s} s")
        time.sleep(0.05)


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    return env


class Ctl:
    """One run of tastomat-ctl.exe with the password on its standard input (a pipe)."""

    def __init__(self, workdir, name, args, password=PASSWORD, env=None):
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(["wine", CTL, *args], stdin=subprocess.PIPE, stdout=out,
                                         stderr=err, env=env or wine_env())
        self.started = time.monotonic()
        self.proc.stdin.write((password + "\n").encode())
        self.proc.stdin.close()

    def wait(self):
        code = self.proc.wait(timeout=RUN_TIMEOUT_S)
        self.took = time.monotonic() - self.started
        return code

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode()  # UTF-8, or this fails

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode()


class Board:
    """boardsim on the built-in port, with its log and its control file."""

    def __init__(self, workdir, *options):
        self.log_path = os.path.join(workdir, "boardsim.log")
        self.control_path = os.path.join(workdir, "boardsim.control")
        open(self.control_path, "w").close()
        self.proc = subprocess.Popen(
            [BOARDSIM, "--port", PORT, "--log", self.log_path, "--control", self.control_path,
             "--max-seconds", "300", "--strict-segments", *options],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 10
        while "#listen" not in self.log() and time.monotonic() < until:
            time.sleep(0.05)
        assert "#listen" in self.log(), "boardsim did not listen"

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def set(self, **values):
        with open(self.control_path, "a") as f:
            for key, value in values.items():
                f.write(f"{key}={value}\n")

    def event_time(self, event):
        """When the board first logged the event, in time.monotonic()'s seconds."""
        for line in self.log().splitlines():
            if " " in line and line.split(" ", 1)[1] == event:
                return int(line.split(" ", 1)[0]) / 1e6
        raise AssertionError(f"no {event} in the board's log")

    def commands(self):
        """The commands the board received, in order (events left out)."""
        lines = []
        for line in self.log().splitlines():
            text = line.split(" ", 1)[1] if " " in line else ""
            if text and not text.startswith("#"):
                lines.append(text)
        return lines

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Display:
    """A private Xvfb display for the panel's windows."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def connections_at_once(log):
    """How many connections the board saw, and the most it had open at one time."""
    open_now, most_open, connections = 0, 0, 0
    for line in log.splitlines():
        event = line.split(" ", 1)[1] if " " in line else ""
        if event == "#connect":
            open_now, connections = open_now + 1, connections + 1
        elif event.startswith("#close"):
            open_now -= 1
        most_open = max(most_open, open_now)
    return connections, most_open


def index_of_run(commands, run, start=0):
    for i in range(start, len(commands) - len(run) + 1):
        if commands[i:i + len(run)] == run:
            return i
    return -1


class WineCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # Wine's session first, in the order that keeps ctest from hanging.
        subprocess.run([WINE_RUN, "--prefix", PREFIX, "cmd.exe", "/c", "exit"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class CompanionUnderWine(WineCase):

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="ctl-wine-")
        self.board = None

    def tearDown(self):
        if self.board:
            self.board.stop()

    def start_board(self):
        self.board = Board(self.workdir, "--adc1", "512", "--adc2", "1023", "--port1", "1",
                           "--port2", "0")

    def test_on_6_presses_the_key_of_device_06_and_reads_the_inputs(self):
        self.start_board()
        ctl = Ctl(self.workdir, "on6", ["on", "6", "--press-ms", "250"])
        self.assertEqual(ctl.wait(), 0, ctl.stderr())
        commands = self.board.commands()
        press = index_of_run(commands, DEVICE_06_ON)
        self.assertGreaterEqual(press, 0, commands)
        self.assertEqual(commands[press + len(DEVICE_06_ON):], QUERY)
        self.assertEqual(ctl.stdout(), "")
        print(f"\non 6 at 250 ms: {ctl.took:.2f} s under Wine")

    def test_inputs_as_lines_and_as_json(self):
        self.start_board()
        lines = Ctl(self.workdir, "inputs", ["inputs"])
        self.assertEqual(lines.wait(), 0, lines.stderr())
        # The same bytes as on Linux: UTF-8, LF line ends.
        self.assertEqual(lines.stdout(),
                         "Analogeingang 1: 2,50 V\nAnalogeingang 2: 4,99 V\n"
                         "Digitaleingang 1: OFFEN\nDigitaleingang 2: GESCHLOSSEN\n")
        as_json = Ctl(self.workdir, "json", ["inputs", "--json"])
        self.assertEqual(as_json.wait(), 0, as_json.stderr())
        self.assertEqual(json.loads(as_json.stdout()),
                         {"analog": [2.5, 4.99], "digital": ["OFFEN", "GESCHLOSSEN"]})
        self.assertNotIn("setport 1.1", self.board.commands())

    def test_a_wrong_password_ends_with_5_and_sends_nothing(self):
        self.start_board()
        ctl = Ctl(self.workdir, "wrong", ["on", "6"], password="falsch")
        self.assertEqual(ctl.wait(), 5)
        self.assertIn("Es wurde ein falsches Passwort eingegeben!", ctl.stderr())
        self.assertNotIn("#connect", self.board.log())

    def test_a_board_that_is_away_ends_with_4(self):
        ctl = Ctl(self.workdir, "away", ["on", "6"])
        self.assertEqual(ctl.wait(), 4, ctl.stderr())
        self.assertIn("Das AVR-NET-IO-Board kann nicht gefunden werden!", ctl.stderr())
        print(f"\nboard away: code 4 after {ctl.took:.2f} s under Wine")

    def test_help_and_usage_errors_are_utf8_when_redirected(self):
        ctl = Ctl(self.workdir, "help", ["--help"])
        self.assertEqual(ctl.wait(), 0)
        self.assertIn("über das AVR-NET-IO-Board", ctl.stdout())  # decoded as UTF-8
        usage = Ctl(self.workdir, "usage", ["on"])
        self.assertEqual(usage.wait(), 2)
        self.assertIn("fehlt das Gerät (1 bis 8)", usage.stderr())

    def test_two_commands_started_together_take_turns(self):
        self.start_board()
        first = Ctl(self.workdir, "first", ["on", "6", "--press-ms", "250"])
        second = Ctl(self.workdir, "second", ["on", "2", "--press-ms", "250"])
        self.assertEqual(first.wait(), 0, first.stderr())
        self.assertEqual(second.wait(), 0, second.stderr())
        commands = self.board.commands()
        six = index_of_run(commands, DEVICE_06_ON)
        two = index_of_run(commands, DEVICE_02_ON)
        self.assertGreaterEqual(six, 0, commands)
        self.assertGreaterEqual(two, 0, commands)
        # One whole action after the other: its press and its query together,
        # and never two connections to the board at once.
        for start in (six, two):
            self.assertEqual(commands[start + 8:start + 12], QUERY, commands)
        self.assertEqual(connections_at_once(self.board.log()), (2, 1), self.board.log())

class CompanionBesideThePanel(WineCase):
    """tastomat-ctl.exe while the real panel runs in the same Wine session: the panel carries
    out its calls, answers busy while its message box waits for the user, and leaves a call
    it never started to the command when it is killed."""

    def setUp(self):
        if not PANEL or not DRIVER:
            self.skipTest("TASTOMAT_EXE and TASTOMAT_DRIVER_EXE not given")
        self.workdir = tempfile.mkdtemp(prefix="ctl-panel-wine-")
        self.board = Board(self.workdir, "--adc1", "512", "--adc2", "1023", "--port1", "1",
                           "--port2", "0")
        self.addCleanup(self.board.stop)
        display = Display()
        self.addCleanup(display.stop)
        self.env = dict(wine_env(), DISPLAY=display.name)
        # Wine's session is bound to the display it started on: a new one, started so that
        # none of Wine's helpers keeps a pipe of this test open.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], env=self.env, **quiet)
        subprocess.run(["wineserver", "-w"], env=self.env, **quiet)
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=self.env,
                                  start_new_session=True, **quiet)
        self.addCleanup(server.wait, 60)
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=self.env, **quiet)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=self.env, **quiet)

        with open(os.path.join(self.workdir, "panel.out"), "wb") as out:
            self.panel = subprocess.Popen(["wine", PANEL], env=self.env,
                                          stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=subprocess.STDOUT)
        self.addCleanup(self.end_the_panel)
        self.drive("wait-window", LOGIN_TITLE, "60000")
        self.drive("set-text", LOGIN_TITLE, "1", PASSWORD)
        self.drive("click", LOGIN_TITLE, "2")
        self.drive("wait-window", MAIN_TITLE, "30000")
        # The start: the release of every key, then the first query.
        wait_for(lambda: len(self.board.commands()) >= START_COMMANDS, 30,
                 "the panel's start at the board")

    def end_the_panel(self):
        if self.panel.poll() is None:
            self.panel.kill()
        self.panel.wait(timeout=30)

    def drive(self, *args):
        out_path = os.path.join(self.workdir, "driver.out")
        with open(out_path, "wb") as out:
            code = subprocess.run(["wine", DRIVER, *args], env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT_S).returncode
        with open(out_path, "rb") as f:
            said = f.read().decode(errors="replace").strip()
        self.assertEqual(code, 0, f"driver {args}: {said}")
        return said

    def ctl(self, name, *args):
        return Ctl(self.workdir, name, list(args), env=self.env)

    def assert_done_by_the_panel(self, name):
        """on 6 as a call, carried out by the panel: the press and the query alone (a command
        that runs an action itself first lets go of every key)."""
        before = len(self.board.commands())
        ctl = self.ctl(name, "on", "6", "--press-ms", "250")
        self.assertEqual(ctl.wait(), 0, ctl.stderr())
        self.assertEqual(ctl.stderr(), "")
        self.assertEqual(self.board.commands()[before:], DEVICE_06_ON + QUERY)
        return ctl

    def test_a_call_is_handed_to_the_running_panel(self):
        ctl = self.assert_done_by_the_panel("call")
        # On the panel's own connection: the only one.
        self.assertEqual(connections_at_once(self.board.log())[0], 1, self.board.log())
        self.assertEqual(self.drive("text", MAIN_TITLE, "36"), "2,50")
        print(f"\non 6 through the panel: {ctl.took:.2f} s under Wine")

        inputs = self.ctl("call-inputs", "inputs", "--json")
        self.assertEqual(inputs.wait(), 0, inputs.stderr())
        self.assertEqual(json.loads(inputs.stdout()),
                         {"analog": [2.5, 4.99], "digital": ["OFFEN", "GESCHLOSSEN"]})
        self.drive("close", MAIN_TITLE)
        self.assertEqual(self.panel.wait(timeout=60), 0)

    def refuse(self, text):
        """The board refuses every command with this text from now on ("": none)."""
        self.board.set(refuse=text)
        time.sleep(1)  # boardsim reads its control file every 50 ms

    def press_device_06_for_long(self, until):
        """Clicks Device 06's EIN with the longest press; returns once the board saw until."""
        self.drive("set-pos", MAIN_TITLE, PRESS_SLIDER, "5000")
        self.drive("wait-text", MAIN_TITLE, PRESS_LABEL, "5000", "10000")
        before = len(self.board.commands())
        self.drive("click", MAIN_TITLE, DEVICE_06_ON_BUTTON)
        wait_for(lambda: until in self.board.commands()[before:], 20, f"'{until}' at the board")
        return before

    def assert_busy(self, run):
        self.assertEqual(run.wait(), 6, run.stderr())
        self.assertIn("Das Bedienfeld zeigt eine Meldung, die sein Benutzer erst bestätigen "
                      "muss. Die Aktion wurde nicht ausgeführt!", run.stderr())
        self.assertEqual(run.stdout(), "")
        self.drive("wait-box", PROBLEM_TITLE, "0")  # the box is still up

    def confirm_the_box_and_call_again(self):
        """After the box's OK the panel carries out calls again."""
        self.refuse("")
        self.drive("confirm-box", PROBLEM_TITLE)
        self.assert_done_by_the_panel("after-box")

    def test_a_call_while_the_panel_shows_a_message_is_refused_at_once(self):
        # The board refuses the query: the panel's box waits for its user.
        self.refuse("GETADC 1")
        self.drive("click", MAIN_TITLE, QUERY_BUTTON)
        self.drive("wait-box", PROBLEM_TITLE, "30000")
        before = len(self.board.commands())
        busy = self.ctl("busy", "on", "6", "--press-ms", "250")
        self.assert_busy(busy)
        self.assertEqual(self.board.commands()[before:], [], "nothing reached the board")
        print(f"\na call while a box shows: exit 6 after {busy.took:.2f} s under Wine "
              "(Wine's start included)")
        self.confirm_the_box_and_call_again()

    def test_a_call_queued_when_the_box_comes_is_refused_at_once(self):
        # The call waits behind a long press whose key-down the board refuses.
        before = self.press_device_06_for_long(until="setport 7.1")
        queued = self.ctl("queued", "on", "2", "--press-ms", "250")
        self.refuse("setport 4.1")  # well before the key-down, seconds after 7.1
        wait_for(lambda: queued.proc.poll() is not None, 60, "the queued call's answer")
        answered = time.monotonic()
        refused = self.board.event_time("#refused")
        self.assertGreater(refused - queued.started, 2, "the call came only after the refusal")
        self.assert_busy(queued)
        commands = self.board.commands()[before:]
        self.assertEqual(commands.count("setport 1.1"), 1, f"Device 02 pressed: {commands}")
        print(f"\na call queued when a box comes: exit 6 {answered - refused:.2f} s after the "
              "board refused the key-down (the box came in between)")
        self.confirm_the_box_and_call_again()

    def kill_the_panel(self):
        """Ends the panel as a crash would; returns how many commands the board had before."""
        self.assertIsNone(self.panel.poll(), "the panel ended by itself")
        killed = len(self.board.commands())
        self.end_the_panel()
        return killed

    def test_a_panel_killed_before_it_started_the_call_leaves_it_to_the_command(self):
        # Device 06's key held for the longest press; the call waits behind it.
        before = self.press_device_06_for_long(until="setport 4.1")
        held = time.monotonic()
        run = self.ctl("queued", "on", "2", "--press-ms", "250")
        # Wine starts the command, it reads the password and hands the call over (the busy
        # answer comes back within about a second), all well within the press.
        time.sleep(3)
        self.assertNotIn("setport 4.0", self.board.commands()[before:], "the press ended early")
        killed = self.kill_the_panel()
        into_the_press = time.monotonic() - held
        self.assertEqual(run.wait(), 0, run.stderr())
        self.assertNotIn("möglicherweise", run.stderr())
        # The command lets go of the key the panel left down, then runs its call itself.
        after = self.board.commands()[killed:]
        self.assertEqual(after, START_RELEASE + DEVICE_02_ON + QUERY, after)
        print(f"\npanel killed {into_the_press:.1f} s into a press with a call queued: the "
              f"command ran it itself, exit 0 after {run.took:.2f} s")

    def test_a_panel_killed_while_it_carries_out_the_call_leaves_the_command_unsure(self):
        before = len(self.board.commands())
        run = self.ctl("started", "on", "2", "--press-ms", "5000")
        wait_for(lambda: "setport 4.1" in self.board.commands()[before:], 30,
                 "Device 02's key down")
        killed = self.kill_the_panel()
        self.assertEqual(run.wait(), 3, run.stderr())
        self.assertIn("Das Bedienfeld hat die Anfrage angenommen, aber nicht beantwortet. Die "
                      "Aktion wurde möglicherweise ausgeführt.", run.stderr())
        # The panel had begun: the command must not run the call again.
        self.assertEqual(self.board.commands()[killed:], [])
        print(f"\npanel killed while it pressed the call's key: exit 3 after {run.took:.2f} s")

if __name__ == "__main__":
    unittest.main(verbosity=2)
