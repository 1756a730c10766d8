#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Chaos soak: the real program, auto-query every second, against a stand-in board that misbehaves at random.
"""scripts/bench --soak [--soak-seconds N] [--seed N] [--restart-samples N] [--build DIR]

The program runs on a private X display (Xvfb + openbox) with its
accessibility bus on, logged in, with "Auto-Abfrage Eingänge" ticked and the
interval at 1 s. boardsim reports fixed inputs chosen so that every input's
reading looks different from every other's, and switches at random (seeded)
between good replies, late replies (after the reply time-out), split replies,
restarts and short silences through its control file.

The oracle reads the four input displays over AT-SPI, as a screen reader
does, several times a second. A display is wrong when it shows anything but
the text of the value the board reports for that input, or its "no reading"
text ("--.--", "---"). At the end it prints how many readings were wrong
(must be 0), how many actions were redone on a new connection, how many
message boxes came (each answered with Enter), and the program's peak
resident memory after start-up and at the end (must stay flat).

Then, with --restart-samples N (default 5), N short runs measure the time
from a board restart in the middle of a key press (boardsim resets the
connection at the press's third command) to the redone press's first
command on the new connection, from boardsim's log.
"""

import argparse
import os
import random
import re
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ADC1, ADC2 = 150, 750  # 0,73 V and 3,66 V: no reading can pass for the other
EXPECTED = {"analog 1": {"0,73", "--.--"}, "analog 2": {"3,66", "--.--"},
            "digital 1": {"OFFEN", "---"}, "digital 2": {"GESCHLOSSEN", "---"}}


def build_settings(build):
    cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read()
    port = re.search(r"^TASTOMAT_BOARD_PORT:\w+=(\d+)$", cache, re.M)
    address = re.search(r"^TASTOMAT_BOARD_ADDRESS:\w+=(.*)$", cache, re.M)
    if not port or not address or address.group(1) != "127.0.0.1":
        sys.exit(f"chaos soak: {build} is not a loopback build (scripts/build)")
    return int(port.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--soak-seconds", type=int, default=600)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--restart-samples", type=int, default=5)
    args = parser.parse_args()

    port = build_settings(args.build)
    os.environ.update(TASTOMAT_EXE=os.path.join(args.build, "app", "tastomat"),
                      BOARDSIM_EXE=os.path.join(args.build, "sim", "boardsim"),
                      TASTOMAT_BOARD_PORT=str(port))
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    global h
    import harness as h
    from accessibility import AppReader, SessionBus

    work = h.make_workdir("chaos-soak")
    desktop = h.Desktop(work)
    bus = SessionBus()
    desktop.start()
    try:
        bus.start()
        desktop.env.update(bus.env())
        soak = Soak(desktop, work, AppReader, args)
        soak.run()
        restart_to_redo(desktop, work, args.restart_samples)
    finally:
        bus.stop()
        desktop.stop()


def log_in(desktop):
    window = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
    desktop.click(window, h.LOGIN_FIELD)
    desktop.type_text(h.PASSWORD)
    desktop.click(window, h.LOGIN_OK)
    return desktop.wait_window(h.MAIN_TITLE, timeout=30)


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


class Soak:
    def __init__(self, desktop, work, reader_class, args):
        self.desktop = desktop
        self.work = work
        self.reader_class = reader_class
        self.args = args
        self.random = random.Random(args.seed)
        self.wrong = []
        self.readings = 0
        self.boxes = 0
        self.faults = {}
        self.current = "good"
        self.wrong_during = {}

    def answer_boxes(self):
        for box in self.desktop.windows(h.PROBLEM_TITLE):
            self.boxes += 1
            self.desktop.xdotool("windowactivate", "--sync", box)
            self.desktop.key("Return")

    def read_displays(self, panel):
        rects = {"analog 1": h.ANALOG_VALUE[1], "analog 2": h.ANALOG_VALUE[2],
                 "digital 1": h.DIGITAL_STATE[1], "digital 2": h.DIGITAL_STATE[2]}
        for name, rect in rects.items():
            text = panel.text_at(rect)
            if text is None:
                continue  # the window was busy answering; nothing read
            self.readings += 1
            if text not in EXPECTED[name]:
                self.wrong.append((time.monotonic(), name, text, self.current))
                self.wrong_during[self.current] = self.wrong_during.get(self.current, 0) + 1
                print(f"chaos soak: WRONG {name} shows {text!r} ({self.current})",
                      file=sys.stderr)

    def next_fault(self, board):
        """Clears the last fault and starts a new one; gives how long it lasts."""
        board.set(split=0, silent=0)
        fault = self.random.choice(["good", "good", "late", "split", "restart", "silence"])
        self.faults[fault] = self.faults.get(fault, 0) + 1
        # A display keeps what the query during a fault showed until the next
        # query: its reading counts for the fault until then.
        self.current = fault if fault != "good" else f"good after {self.current.split()[-1]}"
        if fault == "late":
            board.set(**{"late-next": 1})
        elif fault == "split":
            board.set(split=1)
        elif fault == "restart":
            board.set(restart=1)
        elif fault == "silence":
            board.set(silent=1)
            return self.random.uniform(1.0, 4.0)
        return self.random.uniform(3.0, 8.0)

    def run(self):
        board = h.Board(self.work, "--adc1", str(ADC1), "--adc2", str(ADC2), "--port1", "1",
                        "--port2", "0", "--late-ms", "4000",
                        "--max-seconds", str(self.args.soak_seconds + 600))
        board.start()
        program = h.Program(self.desktop, self.work)
        program.start()
        try:
            window = log_in(self.desktop)
            board.wait_commands(4, timeout=15)
            panel = self.reader_class("tastomat")
            h.wait_for(lambda: panel.text_at(h.ANALOG_VALUE[1]) == "0,73", 20, interval=0.2,
                       what="the first query's analog 1 (0,73)")
            self.read_displays(panel)
            # Auto-query every second.
            self.desktop.click(window, h.AUTO_QUERY_CHECK)
            time.sleep(1.5)
            self.desktop.click(window, h.INTERVAL_SPIN, dx=20)
            self.desktop.key("ctrl+a")
            self.desktop.type_text("1")
            self.desktop.park_mouse()
            time.sleep(2)
            rss_start = peak_rss_kb(program.proc.pid)
            print(f"chaos soak: {self.args.soak_seconds} s, seed {self.args.seed}",
                  file=sys.stderr)

            end = time.monotonic() + self.args.soak_seconds
            fault_ends = time.monotonic()
            while time.monotonic() < end:
                if time.monotonic() >= fault_ends:
                    fault_ends = time.monotonic() + self.next_fault(board)
                self.answer_boxes()
                self.read_displays(panel)
                time.sleep(0.2)
            board.set(split=0, silent=0)
            time.sleep(3)
            self.answer_boxes()
            self.read_displays(panel)
            rss_end = peak_rss_kb(program.proc.pid)

            self.desktop.close_request(window)
            code = program.wait_exit(30)
        finally:
            program.stop()
            board.stop()

        entries = board.entries()
        connections = sum(1 for _, c in entries if c.startswith("#connection"))
        queries = sum(1 for _, c in entries if c == "GETADC 1")
        print(f"chaos soak figures (seed {self.args.seed}, {self.args.soak_seconds} s):")
        print(f"  faults switched: {dict(sorted(self.faults.items()))}")
        print(f"  display readings checked: {self.readings}; wrong: {len(self.wrong)}"
              f" {dict(sorted(self.wrong_during.items()))}")
        print(f"  queries begun (GETADC 1 at the board): {queries}")
        print(f"  actions redone on a new connection (reconnects): {connections - 1}")
        print(f"  message boxes answered: {self.boxes}")
        print(f"  peak resident memory: {rss_start / 1024:.1f} MB after start-up, "
              f"{rss_end / 1024:.1f} MB at the end")
        print(f"  exit code: {code}")
        for stamp, name, text, fault in self.wrong[:20]:
            print(f"  wrong: {name} showed {text!r} at {stamp:.3f} ({fault})")


def restart_to_redo(desktop, work, samples):
    """Board restarts at the third command of a press (the first query's four
    commands, then two setports answered): from the reset to the redone
    press's first command on the new connection."""
    gaps = []
    for n in range(samples):
        run_dir = h.make_workdir(f"chaos-soak/restart-{n}")
        board = h.Board(run_dir, "--restart-after", "7", "--adc1", str(ADC1))
        board.start()
        program = h.Program(desktop, run_dir)
        program.start()
        try:
            window = log_in(desktop)
            board.wait_commands(4, timeout=15)
            desktop.click(window, h.device_button(47))
            h.wait_for(lambda: len(board.events("connection")) >= 2 and
                       len(board.commands()) >= 8, 20, what="the redone press")
            entries = board.entries()
            reset = next(t for t, c in entries if c.startswith("#hangup restart-after"))
            reconnected = [t for t, c in entries if c.startswith("#connection")][-1]
            first = next(t for t, c in entries if t >= reconnected and not c.startswith("#"))
            gaps.append((first - reset) * 1000)
            desktop.close_request(window)
            program.wait_exit(30)
        finally:
            program.stop()
            board.stop()
    if gaps:
        gaps.sort()
        print(f"board restart -> redone press's first command: median {gaps[len(gaps) // 2]:.1f}"
              f" ms, min {gaps[0]:.1f} ms, max {gaps[-1]:.1f} ms over {len(gaps)} restarts")


if __name__ == "__main__":
    main()
