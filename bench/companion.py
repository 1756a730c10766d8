#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# tastomat-ctl from its start to its first command at the board, alone and through the running panel; beside it the panel's own click.
"""bench/companion.py [--build DIR] [--samples N] [--press-ms MS]

Runs the tastomat-ctl and tastomat executables of a loopback build
(scripts/build) against boardsim on the build's port, and times from the start
of `tastomat-ctl on 6 --press-ms MS` (the password already waiting on its
standard input, a pipe) to the first command in boardsim's log:

1. alone, with no session bus (DBUS_SESSION_BUS_ADDRESS and DISPLAY unset,
   XDG_RUNTIME_DIR a private folder: the lock file decides). The first
   command is the start's release, `setport 3.0`;
2. alone, on a private session bus (a dbus-daemon --session of this script):
   the command takes the bus name, then the lock, then drives the board. The
   first command is again `setport 3.0`;
3. with the panel running on a private Xvfb with openbox, on that bus, with the
   same XDG_RUNTIME_DIR, logged in through xdotool as bench/idle_x11.py does:
   the command calls the panel, which presses on the connection it opened at
   its start. The first command is the press's `setport 7.1`.

Beside 3, on the same panel: an xdotool click on "Device 06" EIN (the slider
at 250 ms) to the press's `setport 7.1`. The pointer rests on the button
beforehand, as a hand does; the time starts before `xdotool click 1` is
started, so it holds xdotool's own start (its run, start to exit, is printed
too: the click is sent within it). Calls and clicks take turns.

The start time is time.monotonic(), taken right before the process is
started; boardsim stamps its log with CLOCK_MONOTONIC microseconds when it reads
a command from its socket: the same clock. Every sample is checked: exit code
0 and nothing on standard error, the commands at the board exactly the
expected ones, and one new connection at the board per run alone, none through
the panel.

Prints one figure per line ("name value"), as tastomat_bench's runs do:
  ctl_nobus_first_ms  ctl_bus_first_ms  ctl_panel_first_ms  click_first_ms
  click_tool_ms
(one per sample), and "problem <text>" for anything unexpected (exit code 1).
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

from loopback_build import loopback_port

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUS_NAME = "example.tastomat.DemoTastomat"
DEVICE = 6
DEVICE_ON = 56  # "Device 06" EIN: remote control 2, row 1, channel 4
RUN_TIMEOUT_S = 30  # a press at 250 ms and a query take about 1.1 s
SETTLE_S = 0.5  # after a press and its query, before the next sample


class Problem(Exception):
    pass


def private_runtime(work, name):
    """A private XDG_RUNTIME_DIR (mode 0700)."""
    return tempfile.mkdtemp(prefix=f"xdg-{name}-", dir=work)


class SessionBus:
    """A dbus-daemon --session of this script's own, ended with it."""

    def __init__(self, h, work):
        self.h = h
        self.work = work
        self.proc = None
        self.address = None

    def start(self):
        with open(os.path.join(self.work, "dbus-daemon.log"), "wb") as log:
            self.proc = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                start_new_session=True, preexec_fn=self.h._die_with_parent)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line:
            raise Problem("dbus-daemon gave no address within 10 s")
        self.address = line

    def name_has_owner(self, name):
        result = subprocess.run(
            ["dbus-send", f"--bus={self.address}", "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
        return b"boolean true" in result.stdout

    def stop(self):
        self.h.stop_group(self.proc)
        if self.proc is not None:
            self.proc.stdout.close()


def ctl_environment(runtime, bus_address):
    """The command's environment: a script's or a timer's, no display."""
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for key in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(key, None)
    if bus_address:
        env["DBUS_SESSION_BUS_ADDRESS"] = bus_address
    return env


def run_ctl(h, ctl, work, name, env, press_ms):
    """Starts `tastomat-ctl on 6` and waits for its end: (start time, code, stdout, stderr)."""
    out_path = os.path.join(work, f"{name}.out")
    err_path = os.path.join(work, f"{name}.err")
    # The password waits in a pipe before the start, as `cmd < file` has it.
    read_end, write_end = os.pipe()
    os.write(write_end, (h.PASSWORD + "\n").encode())
    os.close(write_end)
    proc = None
    try:
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            # No preexec_fn: the start stays a vfork and exec. A command
            # orphaned by a killed benchmark ends by itself within its time-outs.
            started = time.monotonic()
            proc = subprocess.Popen([ctl, "on", str(DEVICE), "--press-ms", str(press_ms)],
                                    stdin=read_end, stdout=out, stderr=err, env=env,
                                    start_new_session=True)
        os.close(read_end)
        read_end = -1
        try:
            code = proc.wait(timeout=RUN_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise Problem(f"tastomat-ctl still running after {RUN_TIMEOUT_S} s")
    finally:
        if read_end >= 0:
            os.close(read_end)
        h.stop_group(proc)
    with open(out_path, "rb") as f:
        stdout = f.read().decode(errors="replace")
    with open(err_path, "rb") as f:
        stderr = f.read().decode(errors="replace")
    return started, code, stdout, stderr


def first_command_ms(board, since, expected):
    """Milliseconds from since to the first of the commands logged since then,
    which must be exactly `expected`."""
    commands = board.commands(since)
    texts = [c for _, c in commands]
    if texts != expected:
        raise Problem(f"the board got {texts}, not {expected}")
    return (commands[0][0] - since) * 1000.0


def ctl_sample(h, ctl, board, work, name, env, press_ms, expected, new_connects):
    connects = len(board.events("connect"))
    started, code, stdout, stderr = run_ctl(h, ctl, work, name, env, press_ms)
    if code != 0 or stderr or stdout:
        raise Problem(f"tastomat-ctl ended with {code}; stdout {stdout!r}; stderr {stderr!r}")
    # Its last reply was sent after the command was logged: nothing more is due.
    ms = first_command_ms(board, started, expected)
    got = len(board.events("connect")) - connects
    if got != new_connects:
        raise Problem(f"{got} new connections at the board, not {new_connects}")
    return ms


def alone(h, ctl, work, args, press_commands, query, bus):
    """Variants 1 and 2: the command drives the board itself."""
    kind = "bus" if bus else "nobus"
    folder = os.path.join(work, f"alone-{kind}")
    os.makedirs(folder)
    runtime = private_runtime(folder, kind)
    env = ctl_environment(runtime, bus.address if bus else None)
    expected = h.START_RELEASE + press_commands(DEVICE_ON) + query
    board = h.Board(folder)
    problems = 0
    board.start()
    try:
        for sample in range(args.samples):
            try:
                ms = ctl_sample(h, ctl, board, folder, f"ctl{sample + 1}", env, args.press_ms,
                                expected, 1)
                if bus and bus.name_has_owner(BUS_NAME):
                    raise Problem(f"{BUS_NAME} still owned after the command ended")
                print(f"ctl_{kind}_first_ms {ms:.4f}", flush=True)
            except Problem as e:
                print(f"problem sample {sample + 1} alone ({kind}): {e}".replace("\n", " "),
                      flush=True)
                problems += 1
            time.sleep(SETTLE_S)
    finally:
        board.stop()
    return problems


def log_in(h, desktop):
    login = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
    desktop.click(login, h.LOGIN_FIELD)
    desktop.type_text(h.PASSWORD)
    desktop.click(login, h.LOGIN_OK)
    return desktop.wait_window(h.MAIN_TITLE, timeout=30)


def click_sample(h, desktop, board, spot, expected):
    """One click on the button under the pointer: (to the first command, xdotool's run)."""
    x, y = spot
    desktop.park_mouse()
    desktop.move_mouse(x, y)
    time.sleep(0.2)  # the hover's repaint
    started = time.monotonic()
    result = subprocess.run(["xdotool", "click", "1"], env=desktop.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=10)
    tool_ms = (time.monotonic() - started) * 1000.0
    if result.returncode != 0:
        raise Problem(f"xdotool click failed: {result.stderr.decode(errors='replace')}")
    board.wait_commands(len(expected), since=started, timeout=RUN_TIMEOUT_S)
    time.sleep(0.1)  # anything after the query would show now
    return first_command_ms(board, started, expected), tool_ms


def with_panel(h, ctl, desktop, bus, work, args, press_commands, query):
    """Variant 3 and the click, taking turns on one logged-in panel."""
    folder = os.path.join(work, "panel")
    os.makedirs(folder)
    runtime = private_runtime(folder, "panel")
    env = ctl_environment(runtime, bus.address)
    expected = press_commands(DEVICE_ON) + query
    board = h.Board(folder)
    program = h.Program(desktop, folder, runtime=runtime)
    problems = 0
    board.start()
    try:
        program.start()
        window = log_in(h, desktop)
        board.wait_commands(h.START_COMMANDS, timeout=15)
        h.wait_for(lambda: bus.name_has_owner(BUS_NAME), 10, interval=0.2,
                   what=f"the panel to own {BUS_NAME}")
        # The slider to 250 ms, for the clicks; the calls bring their own duration.
        desktop.click(window, h.SLIDER, dx=500)
        desktop.key("Home")
        time.sleep(SETTLE_S)
        wx, wy = desktop.client_geometry(window)[:2]
        bx, by, bw, bh = h.device_button(DEVICE_ON)
        spot = (wx + bx + bw // 2, wy + by + bh // 2)
        desktop.park_mouse()
        for sample in range(args.samples):
            for what in ("call", "click"):
                try:
                    if what == "call":
                        ms = ctl_sample(h, ctl, board, folder, f"ctl{sample + 1}", env,
                                        args.press_ms, expected, 0)
                        print(f"ctl_panel_first_ms {ms:.4f}", flush=True)
                    else:
                        ms, tool_ms = click_sample(h, desktop, board, spot, expected)
                        print(f"click_first_ms {ms:.4f}", flush=True)
                        print(f"click_tool_ms {tool_ms:.4f}", flush=True)
                except (Problem, h.HarnessError) as e:
                    print(f"problem {what} {sample + 1} with the panel: {e}".replace("\n", " "),
                          flush=True)
                    problems += 1
                if not program.running():
                    raise Problem("tastomat ended: " + program.output())
                if desktop.windows(h.PROBLEM_TITLE):
                    raise Problem("the panel shows a message box")
                time.sleep(SETTLE_S)
        desktop.close_request(window)
        code = program.wait_exit(10)
        if code != 0:
            raise Problem(f"tastomat ended with {code} after the close")
    finally:
        program.stop()
        board.stop()
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--samples", type=int, default=10, help="samples of each kind")
    parser.add_argument("--press-ms", type=int, default=250)
    args = parser.parse_args()

    # A SIGTERM (the benchmark's time limit, a Ctrl+C'd parent) ends through
    # the finally blocks, which stop all this started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    args.build = os.path.abspath(args.build)  # the programs are started by this path
    port = loopback_port(args.build, "companion")
    ctl = os.path.join(args.build, "ctl", "tastomat-ctl")
    os.environ.update(TASTOMAT_EXE=os.path.join(args.build, "app", "tastomat"),
                      BOARDSIM_EXE=os.path.join(args.build, "sim", "boardsim"),
                      TASTOMAT_BOARD_PORT=str(port),
                      TASTOMAT_E2E_ARTIFACTS=os.path.join(args.build, "bench"))
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import harness as h
    from test_panel import QUERY, press_commands

    if not os.access(ctl, os.X_OK):
        print(f"problem no tastomat-ctl at {ctl}", flush=True)
        return 1
    if "CLOCK_MONOTONIC" not in time.get_clock_info("monotonic").implementation:
        print("problem time.monotonic() is not CLOCK_MONOTONIC here: the times would not "
              "compare with boardsim's log", flush=True)
        return 1

    work = h.make_workdir("bench-companion")
    problems = 0
    bus = SessionBus(h, work)
    desktop = h.Desktop(work)
    try:
        bus.start()
        runs = [("alone without a session bus",
                 lambda: alone(h, ctl, work, args, press_commands, QUERY, None)),
                ("alone on a session bus",
                 lambda: alone(h, ctl, work, args, press_commands, QUERY, bus))]
        for name, run in runs:
            try:
                problems += run()
            except (Problem, h.HarnessError, OSError) as e:
                print(f"problem {name}: {e}".replace("\n", " "), flush=True)
                problems += 1
        desktop.start()
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        try:
            problems += with_panel(h, ctl, desktop, bus, work, args, press_commands, QUERY)
        except (Problem, h.HarnessError, OSError) as e:
            print(f"problem with the panel: {e}".replace("\n", " "), flush=True)
            problems += 1
    except (Problem, h.HarnessError, OSError) as e:
        print(f"problem {e}".replace("\n", " "), flush=True)
        problems += 1
    finally:
        desktop.stop()
        bus.stop()
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
