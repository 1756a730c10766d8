#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# tastomat-ctl.exe under Wine against boardsim (a Linux program) on loopback: a press, the inputs
# as lines and as JSON, a wrong password, a board that is away, two commands taking turns
# through the session's mutexes, and a call handed to the running panel through its pipe. Run by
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

# Device 06: remote control 2 (output 7 on), the EIN row (1), channel 2 (4).
DEVICE_06_ON = ["setport 7.1", "setport 8.0", "setport 1.1", "setport 4.1",
                "setport 4.0", "setport 1.0", "setport 7.0", "setport 8.0"]
# Device 02: remote control 1, the EIN row, channel 2.
DEVICE_02_ON = ["setport 7.0", "setport 8.0", "setport 1.1", "setport 4.1",
                "setport 4.0", "setport 1.0", "setport 7.0", "setport 8.0"]
QUERY = ["GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"]
# Generous: a busy machine, and Wine's start.
RUN_TIMEOUT_S = 120


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    return env


class Ctl:
    """One run of tastomat-ctl.exe with the password on its standard input (a pipe)."""

    def __init__(self, workdir, name, args, password=PASSWORD):
        self.out_path = os.path.join(workdir, f"{name}.out")
        self.err_path = os.path.join(workdir, f"{name}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(["wine", CTL, *args], stdin=subprocess.PIPE, stdout=out,
                                         stderr=err, env=wine_env())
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
    """boardsim on the built-in port, with its log."""

    def __init__(self, workdir, *options):
        self.log_path = os.path.join(workdir, "boardsim.log")
        self.proc = subprocess.Popen(
            [BOARDSIM, "--port", PORT, "--log", self.log_path, "--max-seconds", "300",
             "--strict-segments", *options],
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


class CompanionUnderWine(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # Wine's session first, in the order that keeps ctest from hanging.
        subprocess.run([WINE_RUN, "--prefix", PREFIX, "cmd.exe", "/c", "exit"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    def test_a_call_is_handed_to_the_running_panel(self):
        if not PANEL or not DRIVER:
            self.skipTest("TASTOMAT_EXE and TASTOMAT_DRIVER_EXE not given")
        self.start_board()
        display = Display()
        self.addCleanup(display.stop)
        env = dict(wine_env(), DISPLAY=display.name)
        # Wine's session is bound to the display it started on: a new one, started so that
        # none of Wine's helpers keeps a pipe of this test open.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], env=env, **quiet)
        subprocess.run(["wineserver", "-w"], env=env, **quiet)
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, start_new_session=True,
                                  **quiet)
        self.addCleanup(server.wait, 60)
        self.addCleanup(subprocess.run, ["wineserver", "-k"], env=env, **quiet)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=env, **quiet)

        def drive(*args):
            out_path = os.path.join(self.workdir, "driver.out")
            with open(out_path, "wb") as out:
                code = subprocess.run(["wine", DRIVER, *args], env=env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT,
                                      timeout=RUN_TIMEOUT_S).returncode
            with open(out_path, "rb") as f:
                said = f.read().decode(errors="replace").strip()
            self.assertEqual(code, 0, f"driver {args}: {said}")
            return said

        with open(os.path.join(self.workdir, "panel.out"), "wb") as out:
            panel = subprocess.Popen(["wine", PANEL], env=env, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: panel.poll() is None and panel.kill())
        drive("wait-window", LOGIN_TITLE, "60000")
        drive("set-text", LOGIN_TITLE, "1", PASSWORD)
        drive("click", LOGIN_TITLE, "2")
        drive("wait-window", MAIN_TITLE, "30000")
        until = time.monotonic() + 30
        while len(self.board.commands()) < 10 and time.monotonic() < until:
            time.sleep(0.1)
        before = len(self.board.commands())

        ctl = Ctl(self.workdir, "call", ["on", "6", "--press-ms", "250"])
        self.assertEqual(ctl.wait(), 0, ctl.stderr())
        # The panel pressed the key on its own connection: the only one.
        self.assertEqual(self.board.commands()[before:], DEVICE_06_ON + QUERY)
        self.assertEqual(connections_at_once(self.board.log())[0], 1, self.board.log())
        self.assertEqual(drive("text", MAIN_TITLE, "36"), "2,50")
        print(f"\non 6 through the panel: {ctl.took:.2f} s under Wine")

        inputs = Ctl(self.workdir, "call-inputs", ["inputs", "--json"])
        self.assertEqual(inputs.wait(), 0, inputs.stderr())
        self.assertEqual(json.loads(inputs.stdout()),
                         {"analog": [2.5, 4.99], "digital": ["OFFEN", "GESCHLOSSEN"]})
        drive("close", MAIN_TITLE)
        self.assertEqual(panel.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
