#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Chaos soak: the real program, auto-query every second, against a stand-in board that misbehaves at random.
"""scripts/bench --soak [--soak-seconds N] [--seed N] [--restart-samples N] [--close-samples N] [--build DIR]

The program runs on a private X display (Xvfb + openbox) with its
accessibility bus on, logged in, with "Auto-Abfrage Eingänge" ticked and the
interval at 1 s. boardsim reports fixed inputs chosen so that every input's
reading looks different from every other's, and switches at random (seeded)
between good replies, late replies (after the reply time-out), split replies,
refusals (the next command answered NAK COMMAND, not carried out), trickles
(each reply a byte every 1.1 s, so that no reply reaches its line end within
the reply time-out), restarts and short silences through its control file,
and two journeys of its own:

- the plug pulled in the middle of a key press (a device button clicked, the
  board unplugged at a random step, mostly while the key is down), out for
  2 to 15 s, then plugged back in;
- a click during a wait: the board falls silent while a query or a press
  waits on it, another device button is clicked, and the board answers again
  (before its message box is answered, if one came); the click's press must
  reach the board afterwards.

The oracle reads the four input displays over AT-SPI, as a screen reader
does, several times a second. A display is wrong when it shows anything but
the text of the value the board reports for that input, or its "no reading"
text ("--.--", "---"). At the end it prints how many readings were wrong
(must be 0), how many actions were redone on a new connection, how many
message boxes came (each answered with Enter), and the program's peak
resident memory after start-up and at the end (must stay flat).

From boardsim's log (every setport in order) it follows the board's outputs:
a key is held while its row output (1, 2) and a channel output (3..6) are
both on. It prints the keys still held once the board was back (15 s after
each plug-in, and at the end; goal 0), the longest time a key was held beyond
its press, the time from a plug-in to the release of a key left held, and
the clicks lost (goal 0).

Then, with --close-samples N (default 8), N short runs each send a close
request while an action waits on a board that went silent or was unplugged
(a query or a press, in turn), and count the closes lost: runs where the
program had not ended with exit code 0 within 20 s (goal 0).

Then, with --restart-samples N (default 5), N short runs measure the time
from a board restart in the middle of a key press (boardsim resets the
connection at the press's third command) to the redone press's first
command on the new connection, from boardsim's log.
"""

import argparse
import contextlib
import os
import random
import re
import sys
import time

from loopback_build import loopback_port

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Wired device buttons: EIN and AUS of Device 01-08 (remote controls 1 and 2).
DEVICE_BUTTONS = list(range(47, 63))
HELD_GRACE_S = 15.0     # after a plug-in, a key left held must be let go by then
CLOSE_BOUND_S = 20.0    # a close request must have ended the program by then
CLICK_BOUND_S = 60.0    # a click's press must reach the board by then, once it answers again

ADC1, ADC2 = 150, 750  # 0,73 V and 3,66 V: no reading can pass for the other
EXPECTED = {"analog 1": {"0,73", "--.--"}, "analog 2": {"3,66", "--.--"},
            "digital 1": {"OFFEN", "---"}, "digital 2": {"GESCHLOSSEN", "---"}}



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--soak-seconds", type=int, default=600)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--restart-samples", type=int, default=5)
    parser.add_argument("--close-samples", type=int, default=8)
    args = parser.parse_args()

    port = loopback_port(args.build, "chaos soak")
    os.environ.update(TASTOMAT_EXE=os.path.join(args.build, "app", "tastomat"),
                      BOARDSIM_EXE=os.path.join(args.build, "sim", "boardsim"),
                      TASTOMAT_BOARD_PORT=str(port))
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    global h, press_commands
    import harness as h
    from test_panel import press_commands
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
        closes_during_waits(desktop, args.close_samples, random.Random(args.seed + 1))
        restart_to_redo(desktop, work, args.restart_samples)
    finally:
        bus.stop()
        desktop.stop()


def log_in(desktop, board=None):
    """Logs in; with a board, also waits for the start's release and first query."""
    window = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
    desktop.click(window, h.LOGIN_FIELD)
    desktop.type_text(h.PASSWORD)
    desktop.click(window, h.LOGIN_OK)
    window = desktop.wait_window(h.MAIN_TITLE, timeout=30)
    if board is not None:
        board.wait_commands(h.START_COMMANDS, timeout=15)
    return window


@contextlib.contextmanager
def short_run(desktop, run_dir, *board_args):
    """A board and the program for one short run, both stopped after it."""
    board = h.Board(run_dir, *board_args)
    board.start()
    program = h.Program(desktop, run_dir)
    try:
        program.start()
        yield board, program
    finally:
        program.stop()
        board.stop()


SETPORT = re.compile(r"setport ([1-8])\.([01])")


def key_holds(entries):
    """Every time a key was held, from the setport commands boardsim logged, in
    order: [(down, up or None, row, channel)]. A key is held while its row
    output (1, 2) and a channel output (3..6) are both on; it goes down with the
    second of the two commands and up with the first that turns one off."""
    outputs = [0] * 9
    since = {}
    holds = []
    entries = list(entries)
    for i, (stamp, text) in enumerate(entries):
        match = SETPORT.fullmatch(text)
        if not match:
            continue
        if i + 1 < len(entries) and entries[i + 1][1] == "#refused":
            continue  # the board refused it: nothing switched
        outputs[int(match.group(1))] = int(match.group(2))
        held = {(row, channel) for row in (1, 2) for channel in (3, 4, 5, 6)
                if outputs[row] and outputs[channel]}
        for key in [k for k in since if k not in held]:
            holds.append((since.pop(key), stamp, *key))
        for key in held:
            since.setdefault(key, stamp)
    holds.extend((down, None, *key) for key, down in since.items())
    return sorted(holds)


def held_at(holds, moment):
    return [hold for hold in holds if hold[0] <= moment and (hold[1] is None or hold[1] > moment)]


def poll(predicate, timeout, interval=0.02):
    """predicate's first truthy value within timeout, or None; bounded."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value or None
        time.sleep(interval)


def find_run(commands, wanted, since):
    """Start time of the first place after since where the commands wanted
    follow one another at the board, or None."""
    texts = [c for t, c in commands if t >= since]
    stamps = [t for t, c in commands if t >= since]
    for i in range(len(texts) - len(wanted) + 1):
        if texts[i:i + len(wanted)] == wanted:
            return stamps[i]
    return None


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
        self.hold_boxes = False     # a journey answers its box itself, later
        self.unplug_after = 0.0     # no new unplug before the last plug-in's grace is over
        self.unplugs = []           # (pulled at, seconds out, where in the press)
        self.clicks = []            # click-during-wait journeys, see click_during_wait
        self.skipped = {}
        self.press_ms = 1250
        self.window = None
        self.board = None

    def check_running(self, program):
        """Says at once that the program has ended (the oracle would only time
        out on AT-SPI), with its exit status and the fault then."""
        if program.running():
            return
        raise h.HarnessError(
            f"tastomat ended by itself during the soak, found at {time.monotonic():.3f} "
            f"(exit status {program.proc.returncode}; a negative one is the signal), "
            f"during {self.current!r}; its output ends: {program.output()[-1500:]}")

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
        """Clears the last fault and starts a new one; gives how long it lasts,
        or a journey (a generator stepped once per pass of the loop)."""
        board.set(split=0, silent=0)
        board.set(**{"split-gap-ms": 2})
        fault = self.random.choice(["good", "good", "late", "split", "refuse", "trickle",
                                    "restart", "silence", "unplug-press", "click-wait"])
        # After a plug-in the program may be letting go of a key on its own: a
        # click then tries at once (release first) and meets the silence
        # itself, so a click during a wait starts only once that is over.
        if fault in ("unplug-press", "click-wait") and time.monotonic() < self.unplug_after:
            fault = "good"
        self.faults[fault] = self.faults.get(fault, 0) + 1
        print(f"chaos soak: {time.monotonic():.3f} {fault}", file=sys.stderr, flush=True)
        # A display keeps what the query during a fault showed until the next
        # query: its reading counts for the fault until then.
        self.current = fault if fault != "good" else f"good after {self.current.split()[-1]}"
        if fault == "late":
            board.set(**{"late-next": 1})
        elif fault == "split":
            board.set(split=1)
        elif fault == "refuse":
            board.set(**{"refuse-next": 1})
        elif fault == "trickle":
            board.set(**{"split-gap-ms": 1100})
            board.set(split=1)
            return self.random.uniform(4.0, 8.0)
        elif fault == "restart":
            board.set(restart=1)
        elif fault == "silence":
            board.set(silent=1)
            return self.random.uniform(1.0, 4.0)
        elif fault == "unplug-press":
            return self.unplug_during_press(board)
        elif fault == "click-wait":
            return self.click_during_wait(board)
        return self.random.uniform(3.0, 8.0)

    # --- journeys: each yields once per pass of the loop, and is bounded ------

    def wait_until(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return True
            if time.monotonic() >= deadline:
                return False
            yield

    def pause(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            yield

    def click_device(self, control_id):
        """Clicks a device button once no message box is up (a box would take the click)."""
        yield from self.wait_until(lambda: not self.desktop.windows(h.PROBLEM_TITLE), 10)
        self.desktop.click(self.window, h.device_button(control_id))
        self.desktop.park_mouse()

    def logged(self, board, text, since):
        return any(t >= since and c == text for t, c in board.entries())

    def skip(self, what):
        self.skipped[what] = self.skipped.get(what, 0) + 1
        print(f"chaos soak: {what} skipped", file=sys.stderr)

    def unplug_during_press(self, board):
        device = self.random.choice(DEVICE_BUTTONS)
        commands = press_commands(device)
        # Where in the press: mostly while the key is down (after its fourth command).
        step = self.random.choice([0, 1, 2, 3, 3, 3, 3, 3, 3, 4, 5, 6])
        pause_ms = self.press_ms if step == 3 else self.press_ms // 2
        since = time.monotonic()
        yield from self.click_device(device)
        # The press's step is awaited without a pass of the oracle in between
        # (a display read can take long while the program waits on the board).
        if not poll(lambda: find_run(board.commands(), commands[:step + 1], since), 20):
            self.skip("unplug: the press did not start")
            return
        time.sleep(self.random.uniform(0.0, 0.9 * pause_ms / 1000))
        out = self.random.uniform(2.0, 15.0)
        pulled = time.monotonic()
        board.set(unplugged=1)
        self.unplugs.append((pulled, out, f"Device {device} after step {step + 1}"))
        yield from self.pause(out)
        board.set(unplugged=0)
        self.unplug_after = time.monotonic() + HELD_GRACE_S + 10
        yield from self.wait_until(lambda: self.logged(board, "#control unplugged=0", pulled), 5)

    def click_during_wait(self, board):
        """The board falls silent while a query (auto-query at 1 s) or a press
        waits on it; another device button is clicked meanwhile."""
        first = None
        if self.random.random() < 0.5:
            first = self.random.choice(DEVICE_BUTTONS)
            since = time.monotonic()
            yield from self.click_device(first)
            if not poll(lambda: find_run(board.commands(), press_commands(first)[:1], since),
                          20):
                self.skip("click during a wait: the first press did not start")
                return
        silenced = time.monotonic()
        board.set(silent=1)
        # From here to the click, no pass of the oracle: the click must come
        # while the command waits (a reply time-out is 3 s).
        if not poll(lambda: self.logged(board, "#control silent=1", silenced), 5):
            self.skip("click during a wait: boardsim took no silence")
            return
        mark = max(t for t, c in board.entries() if c == "#control silent=1")
        if not poll(lambda: board.commands(mark), 10):
            self.skip("click during a wait: nothing waited")
            return
        waiting = board.commands(mark)[0]
        if not (waiting[1].startswith("GET") or
                (first is not None and waiting[1] in press_commands(first))):
            self.skip("click during a wait: what waited was no query or press of the soak's")
            return
        device = self.random.choice([d for d in DEVICE_BUTTONS if d != first])
        if self.desktop.windows(h.PROBLEM_TITLE) or time.monotonic() > waiting[0] + 2.5:
            self.skip("click during a wait: the wait was over before the click")
            return
        clicked = time.monotonic()
        self.desktop.click(self.window, h.device_button(device))
        self.desktop.park_mouse()
        # The box the wait may end in stays up until the board answers again,
        # so the click's press meets a board that answers.
        self.hold_boxes = True
        try:
            silence = self.random.uniform(1.0, 8.0)
            yield from self.wait_until(lambda: time.monotonic() >= silenced + silence or
                                       self.desktop.windows(h.PROBLEM_TITLE), 20)
            boxed = bool(self.desktop.windows(h.PROBLEM_TITLE))
            answering = time.monotonic()
            board.set(silent=0)
            yield from self.wait_until(
                lambda: self.logged(board, "#control silent=0", answering), 5)
        finally:
            self.hold_boxes = False
        record = {"device": device, "clicked": clicked, "answering": answering,
                  "waiting": waiting[1], "first": first, "boxed": boxed, "seen": None}
        self.clicks.append(record)
        wanted = press_commands(device)
        yield from self.wait_until(
            lambda: find_run(board.commands(), wanted, clicked) is not None, CLICK_BOUND_S)
        record["seen"] = find_run(board.commands(), wanted, clicked)
        if record["seen"] is None:
            print(f"chaos soak: LOST click on {device} at {clicked:.3f} (waiting: {waiting})",
                  file=sys.stderr)

    def run(self):
        board = h.Board(self.work, "--adc1", str(ADC1), "--adc2", str(ADC2), "--port1", "1",
                        "--port2", "0", "--late-ms", "4000",
                        "--max-seconds", str(self.args.soak_seconds + 900))
        self.board = board
        board.start()
        program = h.Program(self.desktop, self.work)
        program.start()
        try:
            window = log_in(self.desktop)
            self.window = window
            board.wait_commands(h.START_COMMANDS, timeout=15)
            panel = self.reader_class("tastomat")
            h.wait_for(lambda: panel.text_at(h.ANALOG_VALUE[1]) == "0,73", 20, interval=0.2,
                       what="the first query's analog 1 (0,73)")
            self.read_displays(panel)
            shown = panel.text_at(h.PRESS_DURATION_TEXT) or ""
            if shown.strip().isdigit():
                self.press_ms = int(shown.strip())
            # Auto-query every second.
            self.desktop.click(window, h.AUTO_QUERY_CHECK)
            time.sleep(1.5)
            self.desktop.click(window, h.INTERVAL_SPIN, dx=20)
            self.desktop.key("ctrl+a")
            self.desktop.type_text("1")
            self.desktop.park_mouse()
            time.sleep(2)
            rss_start = peak_rss_kb(program.proc.pid)
            print(f"chaos soak: {self.args.soak_seconds} s, seed {self.args.seed}, "
                  f"press {self.press_ms} ms", file=sys.stderr)

            start = time.monotonic()
            end = start + self.args.soak_seconds
            fault_ends = start
            journey = None
            # A journey under way at the end runs out (each is bounded well below this).
            while time.monotonic() < end or (journey and time.monotonic() < end + 180):
                if journey:
                    try:
                        next(journey)
                    except StopIteration:
                        journey = None
                        fault_ends = time.monotonic() + self.random.uniform(1.0, 3.0)
                elif time.monotonic() >= fault_ends:
                    fault = self.next_fault(board)
                    if isinstance(fault, float):
                        fault_ends = time.monotonic() + fault
                    else:
                        journey = fault
                self.check_running(program)
                if not self.hold_boxes:
                    self.answer_boxes()
                try:
                    self.read_displays(panel)
                except h.HarnessError:
                    self.check_running(program)
                    raise
                time.sleep(0.2)
            self.hold_boxes = False
            board.set(split=0, silent=0, unplugged=0)
            back = time.monotonic()
            # The board is back: a key left held must be let go within the grace.
            deadline = back + HELD_GRACE_S + 4 * self.press_ms / 1000
            while time.monotonic() < deadline:
                self.answer_boxes()
                self.read_displays(panel)
                if time.monotonic() > back + 3 and not held_at(key_holds(board.entries()),
                                                               float("inf")):
                    break
                time.sleep(0.2)
            time.sleep(3)
            self.answer_boxes()
            self.read_displays(panel)
            rss_end = peak_rss_kb(program.proc.pid)
            final = time.monotonic()

            self.desktop.close_request(window)
            code = program.wait_exit(30)
        finally:
            program.stop()
            board.stop()

        entries = board.entries()
        # "#connect" once per accepted connection ("#connection N" also marks a
        # switch between connections open at once).
        connections = sum(1 for _, c in entries if c == "#connect")
        queries = sum(1 for _, c in entries if c == "GETADC 1")
        print(f"chaos soak figures (seed {self.args.seed}, {self.args.soak_seconds} s):")
        print(f"  faults switched: {dict(sorted(self.faults.items()))}")
        if self.skipped:
            print(f"  journeys skipped (the program was not where they start): {self.skipped}")
        print(f"  display readings checked: {self.readings}; wrong readings: {len(self.wrong)}"
              f" (goal 0) {dict(sorted(self.wrong_during.items()))}")
        print(f"  queries begun (GETADC 1 at the board): {queries}")
        print(f"  actions redone on a new connection (reconnects): {connections - 1}")
        stray = board.stray_input()
        print(f"  commands not sent one per segment: {len(stray)} (goal 0)"
              + "".join(f"\n    {text}" for text in stray[:10]))
        print(f"  message boxes answered: {self.boxes}")
        self.report_keys(entries, final)
        self.report_clicks()
        print(f"  peak resident memory: {rss_start / 1024:.1f} MB after start-up, "
              f"{rss_end / 1024:.1f} MB at the end")
        print(f"  exit code: {code}")
        for stamp, name, text, fault in self.wrong[:20]:
            print(f"  wrong: {name} showed {text!r} at {stamp:.3f} ({fault})")

    def report_keys(self, entries, final):
        holds = key_holds(entries)
        press_s = self.press_ms / 1000
        plug_ins = [t for t, c in entries if c.startswith("#listen")][1:]
        pulls = [t for t, c in entries if c == "#unplugged"]
        # 15 s after each plug-in (if the plug stayed in), and at the end: a key
        # held then that went down 10 s or more before is one the program left.
        checks = []
        for plugged in plug_ins:
            check = plugged + HELD_GRACE_S
            if check < final and not any(plugged < t <= check for t in pulls):
                checks.append(check)
        checks.append(final)
        left = {}
        for check in checks:
            for hold in held_at(holds, check):
                if check - hold[0] >= 10.0:
                    left.setdefault(hold, check)
        print(f"  keys still held once the board was back: {len(left)} (goal 0), "
              f"checked {len(checks) - 1} times {HELD_GRACE_S:.0f} s after a plug-in and at the end")
        for (down, up, row, channel), check in sorted(left.items()):
            until = "never let go" if up is None else f"let go at {up:.3f}"
            print(f"    held: row {row} channel {channel} down at {down:.3f}, still at "
                  f"{check:.3f}, {until}")
        beyond = [((up if up is not None else final) - down - press_s, down, row, channel)
                  for down, up, row, channel in holds]
        if beyond:
            worst = max(beyond)
            print(f"  longest time a key was held beyond its press: {worst[0]:.2f} s "
                  f"(row {worst[2]} channel {worst[3]}, down at {worst[1]:.3f}; "
                  f"{len(holds)} holds, press {self.press_ms} ms)")
        # A key left down by a pulled plug: from the plug-in to its release.
        releases = []
        for plugged in plug_ins:
            for down, up, _, _ in holds:
                if down < plugged and (up is None or up > plugged):
                    releases.append((up if up is not None else final) - plugged)
        outs = [out for _, out, _ in self.unplugs]
        print(f"  plugs pulled in a press: {len(self.unplugs)}"
              + (f", out {min(outs):.1f}-{max(outs):.1f} s" if outs else "")
              + (f"; {len(releases)} left a key down: plug-in -> key let go max "
                 f"{max(releases):.2f} s, median {sorted(releases)[len(releases) // 2]:.2f} s "
                 f"(goal <= 5 s: the back-off's longest wait between tries)" if releases else ""))

    def report_clicks(self):
        lost = [c for c in self.clicks if c["seen"] is None]
        boxed = sum(1 for c in self.clicks if c["boxed"])
        delays = sorted(c["seen"] - c["answering"] for c in self.clicks if c["seen"] is not None)
        print(f"  clicks during waits lost: {len(lost)} of {len(self.clicks)} (goal 0); "
              f"{boxed} waits ended in a box first"
              + (f"; board answering -> the click's press: median "
                 f"{delays[len(delays) // 2]:.2f} s, max {delays[-1]:.2f} s" if delays else ""))
        for c in lost:
            print(f"    lost: Device button {c['device']} clicked at {c['clicked']:.3f} while "
                  f"{c['waiting']!r} waited (first press: {c['first']}); board answering "
                  f"from {c['answering']:.3f}")


def closes_during_waits(desktop, samples, rng):
    """Short runs, each ended by a close request while an action waits on a
    board that went silent or was unplugged. A close is lost when the program
    has not ended with exit code 0 within CLOSE_BOUND_S (message boxes that come
    meanwhile are answered with Enter, and counted: none should come)."""
    kinds = ["query, board silent", "press, board silent", "press, plug pulled",
             "query, plug pulled"]
    runs = []
    for n in range(samples):
        kind = kinds[n % len(kinds)]
        run_dir = h.make_workdir(f"chaos-soak/close-{n}")
        with short_run(desktop, run_dir, "--adc1", str(ADC1),
                       "--adc2", str(ADC2)) as (board, program):
            try:
                window = log_in(desktop, board)
                time.sleep(0.5)
                since = time.monotonic()
                pull_after_close = False
                if kind.startswith("query"):
                    # Silent first, so the query's first command waits.
                    board.set(silent=1)
                    h.wait_for(lambda: any(t >= since and c == "#control silent=1"
                                           for t, c in board.entries()), 5, what="a silent board")
                    clicked = time.monotonic()
                    desktop.click(window, h.QUERY_BUTTON)
                    board.wait_commands(1, since=clicked, timeout=10)
                    if kind.endswith("pulled"):
                        # A refused connect ends the query at once: the close goes
                        # first and the plug is pulled while the query still waits.
                        pull_after_close = True
                    else:
                        time.sleep(rng.uniform(0.0, 2.0))
                else:
                    device = rng.choice(DEVICE_BUTTONS)
                    step = rng.choice([0, 1, 2, 3, 3, 4]) if kind.endswith("silent") else 3
                    desktop.click(window, h.device_button(device))
                    wanted = press_commands(device)[:step + 1]
                    h.wait_for(lambda: find_run(board.commands(), wanted, since) is not None, 15,
                               interval=0.02, what=f"the press's command {step + 1}")
                    if kind.endswith("silent"):
                        board.set(silent=1)
                        h.wait_for(lambda: board.events("control"), 5, what="a silent board")
                        time.sleep(rng.uniform(0.0, 2.0))
                    else:
                        # Within the key's 1,25 s down: the press still waits in its pause.
                        time.sleep(rng.uniform(0.0, 0.5))
                        board.set(unplugged=1)
                        h.wait_for(lambda: board.events("unplugged"), 5, interval=0.02,
                                   what="the plug pulled")
                box_up = bool(desktop.windows(h.PROBLEM_TITLE))
                asked = time.monotonic()
                desktop.close_request(window)
                if pull_after_close:
                    board.set(unplugged=1)
                boxes = 0
                code = None
                while time.monotonic() < asked + CLOSE_BOUND_S:
                    code = program.proc.poll()
                    if code is not None:
                        break
                    for box in desktop.windows(h.PROBLEM_TITLE):
                        boxes += 1
                        desktop.xdotool("windowactivate", "--sync", box)
                        desktop.key("Return")
                    time.sleep(0.1)
                ended = time.monotonic()
                time.sleep(0.3)  # the log's last lines
                holds = held_at(key_holds(board.entries()), float("inf"))
                if box_up:
                    kind += " (a box was already up at the close)"
                runs.append({"kind": kind, "code": code, "seconds": ended - asked, "boxes": boxes,
                             "held": len(holds), "asked": asked, "box_up": box_up})
                if code != 0:
                    print(f"chaos soak: LOST close ({kind}) in {run_dir}: exit code {code}, "
                          f"output:\n{program.output()}", file=sys.stderr)
            except h.HarnessError as error:
                print(f"chaos soak: close run {n} ({kind}) not carried out: {error}",
                      file=sys.stderr)
    if not runs:
        return
    late = [r for r in runs if r["box_up"]]
    runs = [r for r in runs if not r["box_up"]]
    lost = [r for r in runs if r["code"] != 0]
    done = sorted(r["seconds"] for r in runs if r["code"] == 0)
    print(f"closes during waits lost: {len(lost)} of {len(runs)} (goal 0; lost: not ended with "
          f"exit code 0 within {CLOSE_BOUND_S:.0f} s)"
          + (f"; close request -> exit: median {done[len(done) // 2]:.2f} s, "
             f"max {done[-1]:.2f} s" if done else ""))
    print(f"  message boxes after the close request: {sum(r['boxes'] for r in runs)} (goal 0)")
    silent = [r for r in runs if r["kind"].endswith("silent")]
    pulled = [r for r in runs if r["kind"].endswith("pulled")]
    print(f"  keys left held at the end: {sum(r['held'] for r in silent)} of {len(silent)} runs "
          f"with a silent board (goal 0: the release goes out); "
          f"{sum(r['held'] for r in pulled)} of {len(pulled)} with the plug pulled "
          f"(out of reach; the next start lets go)")
    if late:
        print(f"  not counted: {len(late)} runs whose wait had already ended in a message box "
              f"when the close request came; {sum(1 for r in late if r['code'] != 0)} of them "
              f"did not end within {CLOSE_BOUND_S:.0f} s")
    for r in runs + late:
        print(f"  {r['kind']}: exit code {r['code']} after {r['seconds']:.2f} s, "
              f"{r['boxes']} boxes, {r['held']} keys held")


def restart_to_redo(desktop, work, samples):
    """Board restarts at the third command of a press (the start's release and
    first query, then two setports answered): from the reset to the redone
    press's first command on the new connection."""
    gaps = []
    for n in range(samples):
        run_dir = h.make_workdir(f"chaos-soak/restart-{n}")
        with short_run(desktop, run_dir, "--restart-after",
                       str(h.START_COMMANDS + 3), "--adc1", str(ADC1)) as (board, program):
            window = log_in(desktop, board)
            desktop.click(window, h.device_button(47))
            h.wait_for(lambda: len(board.events("connect")) >= 2 and
                       len(board.commands()) >= 8, 20, what="the redone press")
            entries = board.entries()
            reset = next(t for t, c in entries if c.startswith("#hangup restart-after"))
            reconnected = [t for t, c in entries if c == "#connect"][-1]
            first = next(t for t, c in entries if t >= reconnected and not c.startswith("#"))
            gaps.append((first - reset) * 1000)
            desktop.close_request(window)
            program.wait_exit(30)
    if gaps:
        gaps.sort()
        print(f"board restart -> redone press's first command: median {gaps[len(gaps) // 2]:.1f}"
              f" ms, min {gaps[0]:.1f} ms, max {gaps[-1]:.1f} ms over {len(gaps)} restarts")


if __name__ == "__main__":
    main()
