# SPDX-License-Identifier: MIT
# The real tastomat.exe under Wine on a private X display, driven by tastomat-driver.exe
# (window messages) against boardsim on the built-in loopback port: login, "EIN" of
# Device 06, "EINGANGSABFRAGE", close. What reached the board is read from boardsim's log;
# what a screen reader reads, through MSAA.
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as h  # noqa: E402  (the e2e tests' board, processes and waits)
# What a screen reader reads, as the AT-SPI test expects it on Linux.
from screen_reader_names import LOGIN_REACHABLE, SHOWN_TEXTS, WITH_TOOLTIP  # noqa: E402

WINE_RUN = os.environ.get("TASTOMAT_WINE_RUN", "")
DRIVER = os.environ.get("TASTOMAT_DRIVER_EXE", "")
PREFIX = os.environ.get("TASTOMAT_WINE_PREFIX", "")
DPI = int(os.environ.get("TASTOMAT_WINE_DPI", "96"))

QUERY = ["GETADC 1", "GETADC 2", "GETPORT 1", "GETPORT 2"]
# Device 06: remote control 2 (output 7 on), the EIN row (output 1), channel 2 (output 4).
PRESS_56 = ["setport 7.1", "setport 8.0", "setport 1.1", "setport 4.1",
            "setport 4.0", "setport 1.0", "setport 7.0", "setport 8.0"]
MIN_PRESS_MS = 250
HALF_MS = MIN_PRESS_MS // 2
PRESS_PAUSES_MS = [HALF_MS, HALF_MS, HALF_MS, MIN_PRESS_MS, HALF_MS, HALF_MS, HALF_MS]
STALL_MS = 2000  # only a stall of seconds is a fault here; the pauses' figures are bench's

# The window class that stands for a role of the AT-SPI test.
WINDOW_CLASS = {"push button": "Button", "check box": "Button", "slider": "msctls_trackbar32",
                "spin button": "Edit", "password text": "Edit"}
# What Windows names by the label just before it and Wine does not: Wine's MSAA
# takes that label for an edit, but names a trackbar by its window text (none).
# For these the hidden label is read instead, directly before the control in
# the z-order, and Wine's own name is either none or that label's.
NAMED_BY_LABEL_ON_WINDOWS = {"msctls_trackbar32"}
# A spin box's up-down arrows: part of the spin box, whose edit carries its
# name (the keyboard stays in the edit).
PART_OF_A_CONTROL = {"msctls_updown32"}


def windows_path(path):
    """The path of a Linux file as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Display:
    """A private Xvfb display, large enough for the window at 144 DPI; no window manager:
    Wine frames its windows itself."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.proc = None
        self.env = None

    def start(self):
        read_fd, write_fd = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1200x24",
                 "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                pass_fds=(write_fd,), start_new_session=True)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            raise h.HarnessError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.env.pop("WAYLAND_DISPLAY", None)

    def stop(self):
        h.stop_group(self.proc)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        return path


class WineJourney(unittest.TestCase):

    def setUp(self):
        for name, path in (("tastomat.exe", h.TASTOMAT), ("boardsim", h.BOARDSIM),
                           ("tastomat-driver.exe", DRIVER), ("wine-run", WINE_RUN)):
            if not path or not os.path.exists(path):
                self.skipTest(f"{name} not given")
        if not shutil.which("wine") or not shutil.which("Xvfb"):
            self.skipTest("Wine or Xvfb not installed")
        self.workdir = h.make_workdir(f"WineJourney-{DPI}dpi-{self._testMethodName}")
        self.display = Display(self.workdir)
        self.display.start()
        self.addCleanup(self.display.stop)
        # Wine's session is bound to this display: it ends with it.
        self.addCleanup(lambda: subprocess.run(["wineserver", "-k"], env=dict(
            os.environ, WINEPREFIX=PREFIX), stderr=subprocess.DEVNULL, timeout=60))
        self.board = h.Board(self.workdir, "--adc1", "512", "--adc2", "1023",
                             "--port1", "1", "--port2", "0")
        self.board.start()
        self.addCleanup(self.board.stop)
        self.prepare_prefix()
        self.program = None
        self.addCleanup(lambda: h.stop_group(self.program))

    def wine(self, *args, timeout=60):
        return subprocess.run([WINE_RUN, "--prefix", PREFIX, *args], env=self.display.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def prepare_prefix(self):
        """The screen's DPI as Windows has it in the registry (Wine reads it at each start);
        Wine's own Tahoma, where it is installed, as on Windows."""
        self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                  "/t", "REG_DWORD", "/d", str(DPI), "/f", timeout=120)
        fonts = os.path.join(PREFIX, "drive_c", "windows", "Fonts")
        for name in ("tahoma.ttf", "tahomabd.ttf"):
            source = os.path.join("/usr/share/wine/fonts", name)
            if os.path.exists(source) and os.path.isdir(fonts):
                shutil.copy(source, fonts)

    def drive(self, *args, timeout=60):
        """One tastomat-driver command; its output, or a failure with its words."""
        result = self.wine(DRIVER, *args, timeout=timeout)
        if result.returncode != 0:
            self.fail(f"tastomat-driver {' '.join(args)}: "
                      f"{result.stderr.decode(errors='replace').strip()}\n"
                      f"tastomat says:\n{self.program_output()}")
        return result.stdout.decode(errors="replace").rstrip("\n")

    def program_output(self):
        try:
            with open(os.path.join(self.workdir, "tastomat.out"), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def read_names(self, title):
        """(class, tab stop, name, window text) of every visible child in the z-order, as a
        screen reader reads it through MSAA (tastomat-driver accnames)."""
        rows = [line.split("\t") for line in self.drive("accnames", title).splitlines()]
        read = []
        for before, (_, window_class, flags, name, text) in zip([None] + rows, rows):
            if flags.startswith("hidden") or window_class in PART_OF_A_CONTROL:
                continue
            if window_class in NAMED_BY_LABEL_ON_WINDOWS:
                self.assertIsNotNone(before, window_class)
                self.assertEqual(before[1:3], ["Static", "hidden"],
                                 f"no hidden label before the {window_class}")
                self.assertIn(name, ("", before[4]), f"Wine names the {window_class}")
                name = before[4]
            read.append((window_class, flags.endswith(",tabstop"), name, text))
        return read

    def assert_read_as_on_linux(self, title, reachable, shown_texts=()):
        """Every control the keyboard reaches reads as the AT-SPI test expects on Linux, in
        order; every caption, label and value reads as shown; nothing else is unnamed
        than a picture."""
        read = self.read_names(title)
        self.assertEqual([(c, name) for c, tab_stop, name, _ in read if tab_stop],
                         [(WINDOW_CLASS[role], name) for role, name, _ in reachable])
        for window_class, _, name, text in read:
            if window_class in ("Button", "Static"):
                self.assertEqual(name, text, f"the {window_class} '{text}'")
            self.assertTrue(name or (window_class == "Static" and not text),
                            f"an unnamed {window_class}")
        names = [name for _, _, name, _ in read]
        for text in shown_texts:
            self.assertIn(text, names)

    def commands(self, entries):
        return [c for _, c in entries]

    def assert_shows(self, values):
        for control_id, text in values.items():
            self.drive("wait-text", h.MAIN_TITLE, str(control_id), text, "10000")

    def levels_left_on(self):
        """The outputs whose last setport set them on: a key left held shows here."""
        levels = {}
        for command in self.commands(self.board.commands()):
            if command.startswith("setport "):
                output, level = command.split(" ")[1].split(".")
                levels[output] = level
        return {o: level for o, level in levels.items() if level != "0"}

    def start_and_log_in(self, read_names=False):
        self.program = h.spawn([WINE_RUN, "--prefix", PREFIX, h.TASTOMAT], env=self.display.env,
                               output=os.path.join(self.workdir, "tastomat.out"))
        self.drive("wait-window", h.LOGIN_TITLE, "60000", timeout=90)
        if read_names:
            self.assert_read_as_on_linux(h.LOGIN_TITLE, LOGIN_REACHABLE)
        self.drive("set-text", h.LOGIN_TITLE, "1", h.PASSWORD)
        self.drive("click", h.LOGIN_TITLE, "2")
        self.drive("wait-window", h.MAIN_TITLE, "30000")
        self.board.wait_commands(h.START_COMMANDS, timeout=20)

    def test_login_press_query_and_close(self):
        self.start_and_log_in(read_names=True)
        self.assertEqual(self.commands(self.board.commands()), h.START_RELEASE + QUERY,
                         "start-up lets go of the key outputs, then sends the four queries")
        self.assert_shows({36: "2,50", 37: "4,99", 28: "OFFEN", 29: "GESCHLOSSEN"})
        self.assert_read_as_on_linux(h.MAIN_TITLE, WITH_TOOLTIP, SHOWN_TEXTS)
        self.display.screenshot(os.path.join(self.workdir, f"windows-main-window-{DPI}dpi.png"))

        # The shortest press; the main loop takes the slider's position into
        # the press duration and its label on its next pass.
        self.drive("set-pos", h.MAIN_TITLE, "91", str(MIN_PRESS_MS))
        self.assert_shows({46: str(MIN_PRESS_MS)})
        since = time.monotonic()
        self.drive("click", h.MAIN_TITLE, "56")
        self.board.wait_commands(len(PRESS_56) + len(QUERY), since=since, timeout=20)
        time.sleep(1.2)  # anything the program would still send arrives
        entries = self.board.commands(since)
        self.assertEqual(self.commands(entries), PRESS_56 + QUERY)
        for i, pause in enumerate(PRESS_PAUSES_MS):
            gap_ms = (entries[i + 1][0] - entries[i][0]) * 1000
            self.assertGreaterEqual(gap_ms, pause - 1, f"gap after '{entries[i][1]}'")
            self.assertLessEqual(gap_ms, pause + STALL_MS, f"gap after '{entries[i][1]}'")
        self.assertIn("#device Device 06: EIN", self.commands(self.board.entries()))

        self.board.set(adc1=205, adc2=0, port1=0, port2=1)
        since = time.monotonic()
        self.drive("click", h.MAIN_TITLE, "89")
        self.board.wait_commands(len(QUERY), since=since, timeout=20)
        self.assert_shows({36: "1,00", 37: "0,00", 28: "GESCHLOSSEN", 29: "OFFEN"})
        self.assertEqual(self.commands(self.board.commands(since)), QUERY)

        closing = time.monotonic()
        self.drive("close", h.MAIN_TITLE)
        self.assertEqual(self.program.wait(timeout=30), 0, self.program_output())
        self.assertTrue([t for t in self.board.events("close") if t >= closing],
                        "the board saw no connection close")
        self.assertEqual(self.levels_left_on(), {}, "a key left held")
        self.assertEqual(self.board.stray_input(), [], "commands not sent one per segment")

    def test_the_end_of_the_session_during_a_press_lets_go_of_the_key(self):
        """Windows' logout (WM_QUERYENDSESSION, then WM_ENDSESSION, after which Windows may
        end the process) while the key is held: the program lets go of it before it ends,
        with 0."""
        self.start_and_log_in()
        self.drive("set-pos", h.MAIN_TITLE, "91", "5000")
        self.assert_shows({46: "5000"})
        since = time.monotonic()
        self.drive("click", h.MAIN_TITLE, "56")
        h.wait_for(lambda: "setport 4.1" in self.commands(self.board.commands(since)), 20,
                   what="the key to go down")
        self.assertEqual(self.levels_left_on(), {"7": "1", "1": "1", "4": "1"})
        held = time.monotonic()
        self.drive("end-session", h.MAIN_TITLE)
        self.assertEqual(self.program.wait(timeout=60), 0, self.program_output())
        released = [t for t, c in self.board.commands(since) if c == "setport 4.0"]
        self.assertTrue(released and released[0] < held + 4.5,
                        "the key was let go of only when the press ended")
        # The key's row and channel outputs (1 to 6) are off; the remote control's
        # select outputs (7, 8) hold no key.
        self.assertEqual({o: level for o, level in self.levels_left_on().items() if o < "7"}, {},
                         "a key left held")

    def test_version_record(self):
        record = self.drive("version", windows_path(h.TASTOMAT)).splitlines()
        self.assertEqual(record, [
            "FileVersion=1.4", "ProductVersion=1.4",
            "FileDescription=Mit AVR-NET-IO+K8IO+Funkhandsender bis zu 16 Funksteckdosen "
            "über Netzwerk oder Internet EIN/AUS schalten",
            "ProductName=DEMO-Tastomat"])


if __name__ == "__main__":
    unittest.main()
