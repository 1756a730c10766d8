#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Idle cost of the shipped program: the real tastomat on Xvfb + openbox, logged in, left alone.
"""bench/idle_x11.py [--build DIR] [--seconds N] [--runs N] [--settle S]

Runs the tastomat executable of a loopback build (scripts/build) against
boardsim on its built-in port, on a private X display with openbox as window
manager, as a person at the desktop has it: the password is typed into the
login dialog with xdotool and "OK" clicked, then the main window is left alone
with the automatic query off (as it starts). After --settle seconds (the
window's first exposures) the main thread's CPU time is read from
/proc/<pid>/task/<pid>/schedstat, and again --seconds later; the same for every
thread of the process. The runs go one after another: the port is built in.

Prints one figure per line, as tastomat_bench's program runs do:
  idle_main_cpu_ms_per_s  the main thread's CPU per second of idling
  idle_main_wakeups_per_s how often per second the main thread was given a CPU
  idle_cpu_pct            all threads' CPU over the same time, % of one core
  idle_wall_s             the seconds measured
and "problem <text>" for anything unexpected (exit code 1).
"""

import argparse
import os
import sys
import time

from loopback_build import loopback_port

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))



def schedstat(pid, tid):
    """(CPU time in nanoseconds, times it was given a CPU) of one thread."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        fields = f.read().split()
    return int(fields[0]), int(fields[2])


def run_ns(pid, tid):
    return schedstat(pid, tid)[0]


def all_threads_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            total += run_ns(pid, tid)
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def one_run(h, desktop, work, seconds, settle):
    board = h.Board(work)
    program = h.Program(desktop, work)
    board.start()
    try:
        program.start()
        login = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
        desktop.click(login, h.LOGIN_FIELD)
        desktop.type_text(h.PASSWORD)
        desktop.click(login, h.LOGIN_OK)
        desktop.wait_window(h.MAIN_TITLE, timeout=30)
        desktop.park_mouse()  # off the window: no hover effects while idling
        time.sleep(settle)
        pid = program.proc.pid
        start_wall = time.monotonic()
        start_main, start_runs = schedstat(pid, pid)
        start_all = all_threads_ns(pid)
        time.sleep(seconds)
        wall = time.monotonic() - start_wall
        end_main, end_runs = schedstat(pid, pid)
        main = end_main - start_main
        every = all_threads_ns(pid) - start_all
        if not program.running():
            raise h.HarnessError("tastomat ended while idling: " + program.output())
        return {"idle_main_cpu_ms_per_s": main / 1e6 / wall,
                "idle_main_wakeups_per_s": (end_runs - start_runs) / wall,
                "idle_cpu_pct": 100.0 * every / 1e9 / wall,
                "idle_wall_s": wall}
    finally:
        program.stop()
        board.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=3)
    args = parser.parse_args()

    args.build = os.path.abspath(args.build)  # the program is started by this path
    port = loopback_port(args.build, "idle_x11")
    os.environ.update(TASTOMAT_EXE=os.path.join(args.build, "app", "tastomat"),
                      BOARDSIM_EXE=os.path.join(args.build, "sim", "boardsim"),
                      TASTOMAT_BOARD_PORT=str(port),
                      TASTOMAT_E2E_ARTIFACTS=os.path.join(args.build, "bench"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness as h

    work = h.make_workdir("bench-idle-x11")
    desktop = h.Desktop(work)
    problems = 0
    desktop.start()
    try:
        for run in range(args.runs):
            run_dir = os.path.join(work, f"run{run + 1}")
            os.makedirs(run_dir)
            try:
                figures = one_run(h, desktop, run_dir, args.seconds, args.settle)
            except (h.HarnessError, OSError) as e:
                print(f"problem idle run {run + 1}: {e}".replace("\n", " "), flush=True)
                problems += 1
                continue
            for name, value in figures.items():
                print(f"{name} {value:.4f}", flush=True)
    finally:
        desktop.stop()
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
