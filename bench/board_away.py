#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# The shipped program while the board is away: its CPU and log, and the release of a held key on the board's return.
"""bench/board_away.py [--build DIR] [--seconds S] [--release-samples N] [--seed N]

Runs the tastomat executable of a loopback build (scripts/build) on a private
X display with openbox, logged in through xdotool as bench/idle_x11.py does,
three times one after another (the board port is built in):

1. No board at all: nothing listens on the build's port (checked first). The
   program says "Das AVR-NET-IO-Board kann nicht gefunden werden!" and waits
   for OK; from 2 s after the box came, for S seconds: the CPU time of all its
   threads per second (/proc/<pid>/task/*/schedstat), the main thread's
   wake-ups per second, and the board's lines on its standard error in those
   seconds (the first failure was told before the box). OK ends the program.
2. The board gone after start: boardsim on the port, logged in, "Auto-Abfrage
   Eingänge" ticked with the interval at 1 s, then the plug pulled through
   boardsim's control file. The automatic query's box is answered with Enter;
   from 2 s later, the same figures over S seconds of the main window idling
   with its automatic tries.
3. A key held when the board went away: "Device 01" EIN (1250 ms, as the
   program starts) is clicked, the plug pulled while its key is down, kept out
   2-15 s (seeded: the back-off's phase differs each time), put back. The
   figure is the time from boardsim listening again (its "#listen" entry) to
   the release commands in its log: the channel's "setport 3.0", then the
   row's "setport 1.0". The press's box stays up meanwhile, as nobody answers
   it; it is answered with Enter after the release.

Prints one figure per line ("name value"), as tastomat_bench's runs do:
  nob_cpu_ms_per_s, nob_wakeups_per_s, nob_log_lines_per_min, nob_seconds
  gone_cpu_ms_per_s, gone_wakeups_per_s, gone_log_lines_per_min, gone_seconds
  release_channel_s, release_row_s     (one per sample)
"note <text>" for the log lines seen, and "problem <text>" for anything
unexpected (exit code 1).
"""

import argparse
import os
import random
import socket
import sys
import time

from idle_x11 import all_threads_ns, schedstat
from loopback_build import loopback_port

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETTLE_S = 2.0
DEVICE = 47  # "Device 01" EIN: row 1, channel 3
RELEASE = ["setport 3.0", "setport 1.0"]


def nothing_listens(port):
    """True when a connect to the port on loopback is refused."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.settimeout(2)
        try:
            s.connect(("127.0.0.1", port))
        except ConnectionRefusedError:
            return True
        except OSError:
            return False
        return False


def board_lines(text):
    """The board link's lines of the program's output (the link log)."""
    return [line for line in text.splitlines() if " board 127.0.0.1:" in line]


class Measure:
    """CPU, wake-ups and the link's lines of one program over a stretch of seconds."""

    def __init__(self, program):
        self.program = program
        self.pid = program.proc.pid
        self.wall = time.monotonic()
        self.cpu = all_threads_ns(self.pid)
        self.runs = schedstat(self.pid, self.pid)[1]
        self.lines = len(board_lines(program.output()))

    def end(self, prefix):
        wall = time.monotonic() - self.wall
        cpu = all_threads_ns(self.pid) - self.cpu
        runs = schedstat(self.pid, self.pid)[1] - self.runs
        lines = len(board_lines(self.program.output())) - self.lines
        return {f"{prefix}_cpu_ms_per_s": cpu / 1e6 / wall,
                f"{prefix}_wakeups_per_s": runs / wall,
                f"{prefix}_log_lines_per_min": lines * 60.0 / wall,
                f"{prefix}_seconds": wall}


def log_in(h, desktop):
    login = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
    desktop.click(login, h.LOGIN_FIELD)
    desktop.type_text(h.PASSWORD)
    desktop.click(login, h.LOGIN_OK)


def answer_box(h, desktop):
    box = desktop.wait_window(h.PROBLEM_TITLE, timeout=20)
    desktop.xdotool("windowactivate", "--sync", box)
    desktop.key("Return")


def notes(prefix, program):
    for line in board_lines(program.output()):
        print(f"note {prefix}: {line}", flush=True)


def no_board(h, desktop, work, args):
    if not nothing_listens(h.BOARD_PORT):
        raise h.HarnessError(f"something listens on 127.0.0.1:{h.BOARD_PORT}: "
                             "not a board that is away")
    program = h.Program(desktop, work)
    program.start()
    try:
        log_in(h, desktop)
        desktop.wait_window(h.PROBLEM_TITLE, timeout=30)
        desktop.park_mouse()
        time.sleep(SETTLE_S)
        measure = Measure(program)
        time.sleep(args.seconds)
        figures = measure.end("nob")
        if not program.running():
            raise h.HarnessError("tastomat ended behind its box: " + program.output())
        if "connection refused" not in program.output():
            raise h.HarnessError("no refused connect in the log: " + program.output())
        answer_box(h, desktop)
        code = program.wait_exit(10)
        if code != 0:
            raise h.HarnessError(f"tastomat ended with {code} after OK")
        notes("no board", program)
        return figures
    finally:
        program.stop()


def board_gone(h, desktop, work, args):
    board = h.Board(work)
    program = h.Program(desktop, work)
    board.start()
    try:
        program.start()
        log_in(h, desktop)
        window = desktop.wait_window(h.MAIN_TITLE, timeout=30)
        board.wait_commands(h.START_COMMANDS, timeout=15)
        # Auto-query every second: the most tries the panel makes.
        desktop.click(window, h.AUTO_QUERY_CHECK)
        time.sleep(1.5)
        desktop.click(window, h.INTERVAL_SPIN, dx=20)
        desktop.key("ctrl+a")
        desktop.type_text("1")
        # Focus off the spin box: its blinking text cursor would wake the loop
        # twice a second, board or no board.
        desktop.key("Tab")
        desktop.park_mouse()
        since = time.monotonic() + 0.5
        h.wait_for(lambda: sum(1 for _, c in board.commands(since) if c == "GETADC 1") >= 3,
                   10, what="the automatic query every second")
        board.set(unplugged=1)
        answer_box(h, desktop)
        desktop.park_mouse()
        time.sleep(SETTLE_S)
        measure = Measure(program)
        time.sleep(args.seconds)
        figures = measure.end("gone")
        if not program.running():
            raise h.HarnessError("tastomat ended with the board away: " + program.output())
        if desktop.windows(h.PROBLEM_TITLE):
            raise h.HarnessError("another message box came while the board was away")
        desktop.close_request(window)
        code = program.wait_exit(10)
        if code != 0:
            raise h.HarnessError(f"tastomat ended with {code} after the close")
        notes("board gone", program)
        return figures
    finally:
        program.stop()
        board.stop()


def release_samples(h, press_commands, desktop, work, args):
    rng = random.Random(args.seed)
    board = h.Board(work)
    program = h.Program(desktop, work)
    board.start()
    channel_s, row_s = [], []
    try:
        program.start()
        log_in(h, desktop)
        window = desktop.wait_window(h.MAIN_TITLE, timeout=30)
        board.wait_commands(h.START_COMMANDS, timeout=15)
        down = press_commands(DEVICE)[:4]
        for sample in range(args.release_samples):
            since = time.monotonic()
            desktop.click(window, h.device_button(DEVICE))
            desktop.park_mouse()

            def key_down():
                texts = [c for _, c in board.commands(since)]
                return texts[:4] == down

            h.wait_for(key_down, 20, interval=0.02, what="the key down")
            time.sleep(rng.uniform(0.1, 0.8))  # the key is down for 1,25 s
            board.set(unplugged=1)
            desktop.wait_window(h.PROBLEM_TITLE, timeout=20)  # the press failed
            time.sleep(rng.uniform(2.0, 15.0))
            pulled_back = time.monotonic()
            board.set(unplugged=0)

            def released():
                entries = [(t, c) for t, c in board.entries() if t >= pulled_back - 1]
                listens = [t for t, c in entries if c.startswith("#listen")]
                if not listens:
                    return None
                after = [(t, c) for t, c in entries if t >= listens[-1] and not c.startswith("#")]
                if len(after) < len(RELEASE):
                    return None
                return listens[-1], after[:len(RELEASE)]

            listen, commands = h.wait_for(released, 20, interval=0.02,
                                          what="the release after the plug-in")
            if [c for _, c in commands] != RELEASE:
                raise h.HarnessError(f"sample {sample + 1}: after the plug-in came "
                                     f"{[c for _, c in commands]}, not {RELEASE}")
            channel_s.append(commands[0][0] - listen)
            row_s.append(commands[1][0] - listen)
            print(f"board_away: release sample {sample + 1}: row let go "
                  f"{row_s[-1]:.3f} s after the plug-in", file=sys.stderr, flush=True)
            answer_box(h, desktop)
            desktop.wait_no_window(h.PROBLEM_TITLE)
            time.sleep(0.5)
        desktop.close_request(window)
        program.wait_exit(10)
        notes("release", program)
    finally:
        program.stop()
        board.stop()
        for value in channel_s:
            print(f"release_channel_s {value:.4f}", flush=True)
        for value in row_s:
            print(f"release_row_s {value:.4f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--seconds", type=float, default=60,
                        help="seconds measured with the board away (each of the first two)")
    parser.add_argument("--release-samples", type=int, default=8)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    args.build = os.path.abspath(args.build)  # the program is started by this path
    port = loopback_port(args.build, "board_away")
    os.environ.update(TASTOMAT_EXE=os.path.join(args.build, "app", "tastomat"),
                      BOARDSIM_EXE=os.path.join(args.build, "sim", "boardsim"),
                      TASTOMAT_BOARD_PORT=str(port),
                      TASTOMAT_E2E_ARTIFACTS=os.path.join(args.build, "bench"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness as h
    from test_panel import press_commands

    work = h.make_workdir("bench-board-away")
    desktop = h.Desktop(work)
    problems = 0
    desktop.start()
    try:
        runs = [("no board", lambda d: no_board(h, desktop, d, args)),
                ("board gone", lambda d: board_gone(h, desktop, d, args))]
        if args.release_samples > 0:
            runs.append(("release",
                         lambda d: release_samples(h, press_commands, desktop, d, args)))
        for name, run in runs:
            run_dir = os.path.join(work, name.replace(" ", "-"))
            os.makedirs(run_dir)
            try:
                figures = run(run_dir) or {}
            except (h.HarnessError, OSError) as e:
                print(f"problem {name}: {e}".replace("\n", " "), flush=True)
                problems += 1
                continue
            for figure, value in figures.items():
                print(f"{figure} {value:.4f}", flush=True)
    finally:
        desktop.stop()
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
