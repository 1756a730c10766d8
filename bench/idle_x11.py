#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Idle cost of the shipped program: the real tastomat on Xvfb + openbox, logged in, left alone.
"""bench/idle_x11.py [--build DIR] [--runs N] [--settle S] [--seconds N] [--first S]

Runs the tastomat executable of a loopback build (scripts/build) against
boardsim on its built-in port, on a private X display with openbox as window
manager, as a person at the desktop has it: the password is typed into the
login dialog with xdotool and "OK" clicked, then the main window is left alone
with the automatic query off (as it starts). Beside it, on the same display and
from the same moment, runs the build's idle reference (bench/idle_reference.cpp):
a bare Qt Widgets window that wakes once a second as the panel does.

The main thread's CPU time is read from /proc/<pid>/task/<pid>/schedstat (and
every thread's, for the whole process) twice: over --first seconds right after
login, and over --seconds from --settle seconds after login on. The second is
the idle figure: on a virtual machine a freshly started process pays more for
each wake-up for its first minutes, whatever it does (the reference shows the
same curve), and a panel idles for hours. The runs go one after another: the
port is built in.

Prints one figure per line, as tastomat_bench's program runs do:
  idle_main_cpu_ms_per_s      the main thread's CPU per second of settled idling
  idle_main_wakeups_per_s     how often per second the main thread was given a CPU
  idle_cpu_pct                all threads' CPU over the same time, % of one core
  idle_reference_cpu_ms_per_s the reference's main thread over the same seconds
  idle_first_main_cpu_ms_per_s      the main thread right after login
  idle_first_reference_cpu_ms_per_s the reference over the same first seconds
  idle_wall_s                 the seconds measured (settled)
and "problem <text>" for anything unexpected (exit code 1).
"""

import argparse
import os
import subprocess
import sys
import time

from loopback_build import loopback_port

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def schedstat(pid, tid):
    """(CPU time in nanoseconds, times it was given a CPU) of one thread."""
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        fields = f.read().split()
    return int(fields[0]), int(fields[2])


def all_threads_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            total += schedstat(pid, tid)[0]
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


class Window:
    """What the program and the reference spent over one stretch of seconds."""

    def __init__(self, program_pid, reference_pid):
        self.pids = program_pid, reference_pid
        self.wall = time.monotonic()
        self.main = schedstat(program_pid, program_pid)
        self.every = all_threads_ns(program_pid)
        self.reference = schedstat(reference_pid, reference_pid)[0]

    def end(self):
        program_pid, reference_pid = self.pids
        wall = time.monotonic() - self.wall
        main_ns, main_runs = schedstat(program_pid, program_pid)
        return {"main_ms_per_s": (main_ns - self.main[0]) / 1e6 / wall,
                "wakeups_per_s": (main_runs - self.main[1]) / wall,
                "cpu_pct": 100.0 * (all_threads_ns(program_pid) - self.every) / 1e9 / wall,
                "reference_ms_per_s":
                    (schedstat(reference_pid, reference_pid)[0] - self.reference) / 1e6 / wall,
                "wall_s": wall}


def start_reference(desktop, work, exe):
    env = dict(desktop.env, QT_QPA_PLATFORM="xcb")
    runtime = os.path.join(work, "xdg-reference")
    os.makedirs(runtime, mode=0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    with open(os.path.join(work, "reference.out"), "wb") as out:
        return subprocess.Popen([exe], env=env, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)


def one_run(h, desktop, work, args, reference_exe):
    board = h.Board(work)
    program = h.Program(desktop, work)
    reference = None
    board.start()
    try:
        program.start()
        login = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
        desktop.click(login, h.LOGIN_FIELD)
        desktop.type_text(h.PASSWORD)
        desktop.click(login, h.LOGIN_OK)
        desktop.wait_window(h.MAIN_TITLE, timeout=30)
        logged_in = time.monotonic()
        reference = start_reference(desktop, work, reference_exe)
        desktop.wait_window("idle reference", timeout=20)
        desktop.park_mouse()  # off the windows: no hover effects while idling
        time.sleep(3)  # the windows' first exposures
        pid = program.proc.pid
        first = Window(pid, reference.pid)
        time.sleep(args.first)
        first = first.end()
        time.sleep(max(0.0, logged_in + args.settle - time.monotonic()))
        settled = Window(pid, reference.pid)
        time.sleep(args.seconds)
        settled = settled.end()
        if not program.running():
            raise h.HarnessError("tastomat ended while idling: " + program.output())
        if reference.poll() is not None:
            raise h.HarnessError("the idle reference ended while idling")
        return {"idle_main_cpu_ms_per_s": settled["main_ms_per_s"],
                "idle_main_wakeups_per_s": settled["wakeups_per_s"],
                "idle_cpu_pct": settled["cpu_pct"],
                "idle_reference_cpu_ms_per_s": settled["reference_ms_per_s"],
                "idle_first_main_cpu_ms_per_s": first["main_ms_per_s"],
                "idle_first_reference_cpu_ms_per_s": first["reference_ms_per_s"],
                "idle_wall_s": settled["wall_s"]}
    finally:
        if reference is not None:
            h.stop_group(reference)
        program.stop()
        board.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--settle", type=float, default=240,
                        help="seconds from login to the idle figure's start")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--first", type=float, default=30,
                        help="seconds measured right after login")
    args = parser.parse_args()

    args.build = os.path.abspath(args.build)  # the program is started by this path
    reference_exe = os.path.join(args.build, "bench", "tastomat_idle_reference")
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
                figures = one_run(h, desktop, run_dir, args, reference_exe)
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
