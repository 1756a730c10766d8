# SPDX-License-Identifier: MIT
# The board's three slots and outages: dead connections never lock it out, nothing late reaches it.
"""The AVR-NET-IO keeps the slot of a client that vanished until it is
switched off, and has three. boardsim does the same: when the cable is cut
long enough that the program gives its connection up, the board side of that
connection stays open for good. The program must neither use up the slots with
such connections nor let a command of one reach the board later.

The cable is cut with nftables in a network namespace of the test's own, where
the program, tastomat-ctl and boardsim run on its loopback: every segment to
or from the board's port is dropped until the cable is healed. In the
namespace Linux gives an orphaned connection up after one retransmission
instead of after about 100 s, so a long outage takes seconds here (where that
matters). Needs root (namespaces, nftables); skipped otherwise.
"""

import os
import subprocess
import time
import unittest

import harness as h
from e2e_case import E2ECase
from test_idle_link import Namespace, run, why_no_namespace
from test_panel import QUERY, press_commands

CTL = os.environ.get("TASTOMAT_CTL_EXE", "")
DEVICE_01_ON = 47
DEVICE_06_ON = 56
KEY_DOWN = {f"setport {output}.1" for output in range(1, 7)}


class Cable(Namespace):
    """The namespace's loopback as the cable between this PC and the board."""

    def cut(self, port):
        ruleset = ("table ip cable {\n"
                   "  chain out {\n"
                   "    type filter hook output priority 0; policy accept;\n"
                   f"    tcp dport {port} counter drop\n"
                   f"    tcp sport {port} counter drop\n"
                   "  }\n"
                   "}\n")
        result = subprocess.run([*self.exec_prefix(), "nft", "-f", "-"], input=ruleset.encode(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        if result.returncode != 0:
            raise h.HarnessError(f"nft failed: {result.stdout.decode(errors='replace')}")
        return time.monotonic()

    def heal(self):
        run([*self.exec_prefix(), "nft", "delete", "table", "ip", "cable"], "healing the cable")
        return time.monotonic()

    def give_up_orphans_soon(self):
        """A connection closed the ordinary way goes on resending what was not
        acknowledged, and its FIN, for about 100 s; here after one try."""
        run([*self.exec_prefix(), "sh", "-c", "echo 1 > /proc/sys/net/ipv4/tcp_orphan_retries"],
            "setting tcp_orphan_retries")

    def sockets(self, port):
        """The TCP sockets to or from the board's port, as ss lists them."""
        return run([*self.exec_prefix(), "ss", "-tanH", f"( sport = :{port} or dport = :{port} )"],
                   "ss")

    def wait_client_side_gone(self, port):
        """Until this PC holds no socket toward the board any more: Linux has
        given up whatever the program left behind; the board's side stays."""
        def ours():  # boardsim's own connects (that keep its queue full) aside
            listed = run([*self.exec_prefix(), "ss", "-tanopH", f"( dport = :{port} )"], "ss")
            return "\n".join(line for line in listed.splitlines() if "boardsim" not in line)
        try:
            h.wait_for(lambda: not ours(), 30, interval=0.2,
                       what="Linux to give up the connection on this side")
        except h.HarnessError as e:
            raise h.HarnessError(f"{e}:\n{ours()}") from None


def key_held_at_end(commands):
    """Whether a row output (1, 2) and a channel output (3..6) are both on
    after the commands, in order."""
    on = set()
    for command in commands:
        if command.startswith("setport "):
            output, level = command.split(" ")[1].split(".")
            (on.add if level == "1" else on.discard)(int(output))
    return bool(on & {1, 2}) and bool(on & {3, 4, 5, 6})


class BoardSlotJourneys(E2ECase):

    @classmethod
    def setUpClass(cls):
        reason = why_no_namespace()
        if reason:
            raise unittest.SkipTest(reason)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.cable = Cable(f"tastomat-slots-{os.getpid()}")
        self.addCleanup(self.remove_namespace)
        self.cable.make()

    def remove_namespace(self):
        self._stop_all()
        self.cable.remove()

    def start_board_here(self, *options):
        self.board = h.Board(self.workdir, "--adc1", "512", "--adc2", "1023", *options,
                             prefix=self.cable.exec_prefix())
        self.board.start()

    def open_panel(self):
        self.start_board_here()
        self.program = h.Program(self.desktop, self.workdir, prefix=self.cable.exec_prefix())
        self.program.start()
        return self.log_in()

    def companion(self, name, *args):
        """tastomat-ctl in the namespace, with a lock of its own (so that it
        connects beside a running panel) and no session bus."""
        runtime = h.runtime_dir(self.workdir)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = runtime
        out = open(os.path.join(self.workdir, f"{name}.out"), "wb")
        err = open(os.path.join(self.workdir, f"{name}.err"), "wb")
        try:
            proc = subprocess.Popen([*self.cable.exec_prefix(), CTL, *args],
                                    stdin=subprocess.PIPE, stdout=out, stderr=err, env=env,
                                    start_new_session=True, preexec_fn=h._die_with_parent)
        finally:
            out.close()
            err.close()
        self.addCleanup(h.stop_group, proc)
        proc.stdin.write((h.PASSWORD + "\n").encode())
        proc.stdin.close()
        return proc

    def companion_text(self, name, stream):
        with open(os.path.join(self.workdir, f"{name}.{stream}"), "rb") as f:
            return f.read().decode(errors="replace")

    def diagnosis(self):
        return (f"\nsockets:\n{self.cable.sockets(h.BOARD_PORT)}"
                f"\nprogram:\n{self.program.output() if self.program else ''}"
                f"\nboard log tail:\n" +
                "\n".join(f"{t:.3f} {c}" for t, c in self.board.entries()[-30:]))

    def query_gets_in(self, window, what):
        since = time.monotonic()
        self.desktop.click(window, h.QUERY_BUTTON)
        try:
            self.board.wait_commands(len(QUERY), since=since, timeout=20)
        except h.HarnessError as e:
            raise AssertionError(f"{what}: the query did not reach the board ({e})"
                                 f"{self.diagnosis()}") from None
        return since

    # --- a long outage, three times --------------------------------------------

    def test_three_long_outages_then_a_press_and_a_fresh_command_still_get_in(self):
        self.cable.give_up_orphans_soon()
        window = self.open_panel()
        for outage in range(1, 4):
            # The cable is cut and a query made: its command goes unanswered,
            # the program gives the connection up, and its reconnect gets no
            # answer either. The board still holds the old connection.
            cut = self.cable.cut(h.BOARD_PORT)
            self.desktop.click(window, h.QUERY_BUTTON)
            self.answer_box()
            self.desktop.wait_no_window(h.PROBLEM_TITLE)
            self.cable.wait_client_side_gone(h.BOARD_PORT)
            healed = self.cable.heal()
            since = self.query_gets_in(window, f"after outage {outage}")
            first = self.board.commands(since)[0][0]
            later = [(t, c) for t, c in self.board.entries() if t >= since]
            freed = next((t for t, c in later if c == "#close reset"), None)
            taken = next((t for t, c in later if c == "#connect"), None)
            print(f"outage {outage}: {healed - cut:.1f} s; the query's first command at the "
                  f"board {(first - since) * 1000:.0f} ms after the click" +
                  (f"; the stale slot freed {(freed - since) * 1000:.0f} ms after the click, "
                   f"the new connection in {(taken - freed) * 1000:.1f} ms later"
                   if freed is not None and taken is not None else ""))
            self.assertEqual(self.desktop.windows(h.PROBLEM_TITLE), [], "no box after the heal")

        # A press still gets in whole, and so does a command line run of its
        # own beside the panel.
        since = time.monotonic()
        self.desktop.click(window, h.device_button(DEVICE_01_ON))
        self.board.wait_commands(8 + len(QUERY), since=since, timeout=30)
        self.assertEqual(self.commands_text(self.board.commands(since)),
                         press_commands(DEVICE_01_ON) + QUERY)
        if CTL:
            proc = self.companion("inputs", "inputs")
            code = proc.wait(timeout=60)
            self.assertEqual(code, 0, f"tastomat-ctl inputs: {self.companion_text('inputs', 'err')}"
                                      f"{self.diagnosis()}")
            self.assertEqual(len(self.companion_text("inputs", "out").splitlines()), 4)
        resets = [c for _, c in self.board.entries() if c == "#close reset"]
        print(f"stale connections the board dropped on a reconnect: {len(resets)}")
        self.close_main(window, timeout=5)

    def test_three_command_runs_cut_off_mid_exchange_leave_no_slot_held(self):
        if not CTL:
            self.skipTest("tastomat-ctl not given")
        self.cable.give_up_orphans_soon()
        self.start_board_here()
        for outage in range(1, 4):
            since = time.monotonic()
            name = f"cut{outage}"
            proc = self.companion(name, "on", "6", "--press-ms", "5000")
            # Cut in the pause after the row is set, once the board's answer
            # has been acknowledged: the board has nothing left to send, and
            # the key-down goes into the cut.
            answered = h.wait_for(lambda: self.reply_to("setport 1.1", since), 30, interval=0.02,
                                  what="the board's answer to setport 1.1")
            time.sleep(max(0.0, answered + 0.3 - time.monotonic()))
            self.cable.cut(h.BOARD_PORT)
            code = proc.wait(timeout=60)
            self.assertNotEqual(code, 0, f"run {outage} could not have finished")
            self.cable.wait_client_side_gone(h.BOARD_PORT)
            self.cable.heal()
        started = time.monotonic()
        proc = self.companion("fresh", "inputs")
        code = proc.wait(timeout=60)
        self.assertEqual(code, 0, f"a fresh tastomat-ctl inputs: "
                                  f"{self.companion_text('fresh', 'err')}{self.diagnosis()}")
        self.assertEqual(len(self.companion_text("fresh", "out").splitlines()), 4)
        print(f"a fresh tastomat-ctl inputs after three runs cut off: "
              f"{time.monotonic() - started:.2f} s")
        everything = self.commands_text(self.board.commands())
        self.assertNotIn("setport 4.1", everything, "a key-down sent into a cut reached the board")

    def reply_to(self, command, since):
        """When the board's reply to the command (logged after since) went out."""
        entries = [(t, c) for t, c in self.board.entries() if t >= since]
        for i, (_, text) in enumerate(entries):
            if text == command:
                return next((t for t, c in entries[i + 1:] if c.startswith("#reply")), None)
        return None

    # --- the cable cut before a key-down goes out ---------------------------------

    def test_a_key_down_held_back_by_a_cut_never_reaches_the_board_after_the_release(self):
        # Linux's own schedule: an orphaned connection would resend for ~100 s.
        window = self.open_panel()
        since = time.monotonic()
        self.desktop.click(window, h.device_button(DEVICE_06_ON))
        # The row is set (setport 1.1); the key-down (setport 4.1) follows in
        # 625 ms, into the cut.
        h.wait_for(lambda: "setport 1.1" in self.commands_text(self.board.commands(since)),
                   20, interval=0.01, what="the press's setport 1.1")
        cut = self.cable.cut(h.BOARD_PORT)
        self.assertNotIn("setport 4.1", self.commands_text(self.board.commands(since)),
                         "cut too late")
        while time.monotonic() < cut + 20:
            if self.desktop.window(h.PROBLEM_TITLE):
                self.answer_box()
            time.sleep(0.2)
        healed = self.cable.heal()

        # The held key is released on a new connection as soon as the board
        # can be reached; the old connection, which the board still holds,
        # never delivers its key-down.
        def released():
            return [t for t, c in self.board.commands(healed) if c == "setport 4.0"]
        released_at = h.wait_for(released, 30, what="the release after the heal")[0]
        print(f"key released {(released_at - healed) * 1000:.0f} ms after the heal")
        while time.monotonic() < cut + 60:  # past Linux's resends of an orphan
            if self.desktop.window(h.PROBLEM_TITLE):
                self.answer_box()
            time.sleep(0.5)
        after = self.commands_text(self.board.commands(released_at))
        self.assertFalse(KEY_DOWN & set(after),
                         f"a key-down reached the board after the release: {after}"
                         f"{self.diagnosis()}")
        everything = self.commands_text(self.board.commands())
        self.assertFalse(key_held_at_end(everything), f"a key stays held: {everything}")
        self.assertNotIn("setport 4.1", self.commands_text(self.board.commands(since)),
                         "the key-down sent into the cut reached the board")
        self.close_main(window, timeout=5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
