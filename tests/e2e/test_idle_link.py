# SPDX-License-Identifier: MIT
# A board whose TCP stack answers no bare ACK: an idle link must stay usable (no keep-alive).
"""The AVR-NET-IO's TCP stack answers no zero-length segment that is out of
sequence, so a keep-alive probe goes unanswered and Linux would reset an idle
link after a few probes. Emulated here: the program and boardsim run in a
network namespace of the test's own, on its loopback, where nftables drops
every segment from the board's port that carries no data and has only ACK
set. The board's replies, which carry data, still acknowledge each command.
Needs root (namespaces, nftables); skipped otherwise.
"""

import os
import shutil
import subprocess
import time
import unittest

import harness as h
from e2e_case import E2ECase
from test_panel import QUERY, press_commands

IDLE_S = 15
# A socket of the test's own with keep-alive this eager (idle 1 s, then 2
# probes 1 s apart) is reset within a few seconds when nobody answers a probe.
PROBE = """
import errno, socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
s.setsockopt(socket.SOL_SOCKET, socket.SO_KEEPALIVE, 1)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPIDLE, 1)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPINTVL, 1)
s.setsockopt(socket.IPPROTO_TCP, socket.TCP_KEEPCNT, 2)
s.settimeout(20)
try:
    print("data" if s.recv(1) else "end")
except OSError as e:  # the socket's own time-out has no errno: nothing reset it
    print(errno.errorcode.get(e.errno, "no-reset") if e.errno else "no-reset")
"""


def pure_ack_rules(port):
    """nft rules that drop the board's bare ACKs: only the ACK flag, and an IP
    length of exactly the IP and TCP headers (one rule per TCP header length)."""
    return "\n".join(
        f"    ip hdrlength 5 tcp sport {port} tcp flags == ack tcp doff {doff} "
        f"ip length {20 + 4 * doff} counter name pure_acks drop"
        for doff in range(5, 16))


def run(args, what):
    result = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=30)
    if result.returncode != 0:
        raise h.HarnessError(f"{what} failed: {result.stdout.decode(errors='replace')}")
    return result.stdout.decode(errors="replace")


class Namespace:
    """A network namespace with only its loopback up."""

    def __init__(self, name):
        self.name = name
        self.made = False

    def exec_prefix(self):
        return ["ip", "netns", "exec", self.name]

    def make(self):
        run(["ip", "netns", "add", self.name], "ip netns add")
        self.made = True
        run([*self.exec_prefix(), "ip", "link", "set", "lo", "up"], "bringing lo up")

    def drop_board_pure_acks(self, port):
        ruleset = ("table ip board_stack {\n"
                   "  counter pure_acks {}\n"
                   "  chain out {\n"
                   "    type filter hook output priority 0; policy accept;\n"
                   f"{pure_ack_rules(port)}\n"
                   "  }\n"
                   "}\n")
        result = subprocess.run([*self.exec_prefix(), "nft", "-f", "-"], input=ruleset.encode(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        if result.returncode != 0:
            raise h.HarnessError(f"nft failed: {result.stdout.decode(errors='replace')}")

    def dropped(self):
        text = run([*self.exec_prefix(), "nft", "list", "counter", "ip", "board_stack",
                    "pure_acks"], "nft list counter")
        words = text.split()
        return int(words[words.index("packets") + 1])

    def remove(self):
        if self.made:
            subprocess.run(["ip", "netns", "del", self.name], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
            self.made = False


def why_no_namespace():
    if os.geteuid() != 0:
        return "needs root for a network namespace and nftables"
    for tool in ("ip", "nft"):
        if shutil.which(tool) is None:
            return f"needs '{tool}' (scripts/install-deps installs it)"
    probe = Namespace(f"tastomat-e2e-check-{os.getpid()}")
    try:
        probe.make()
    except (h.HarnessError, OSError, subprocess.TimeoutExpired) as e:
        return f"cannot make a network namespace here: {e}"
    finally:
        probe.remove()
    return None


class IdleLinkJourneys(E2ECase):

    @classmethod
    def setUpClass(cls):
        reason = why_no_namespace()
        if reason:
            raise unittest.SkipTest(reason)
        super().setUpClass()

    def setUp(self):
        super().setUp()
        self.netns = Namespace(f"tastomat-e2e-{os.getpid()}")
        self.addCleanup(self.remove_namespace)
        self.netns.make()
        self.netns.drop_board_pure_acks(h.BOARD_PORT)

    def remove_namespace(self):
        # Its processes first; then the namespace goes with its rules.
        self._stop_all()
        self.netns.remove()

    def open_panel(self):
        self.board = h.Board(self.workdir, "--adc1", "512", "--adc2", "1023",
                             prefix=self.netns.exec_prefix())
        self.board.start()
        self.assert_probes_go_unanswered()
        self.program = h.Program(self.desktop, self.workdir, prefix=self.netns.exec_prefix())
        self.program.start()
        self.started = time.monotonic()
        return self.log_in()

    def assert_probes_go_unanswered(self):
        """The emulation is real: a keep-alive link to this board dies when idle."""
        started = time.monotonic()
        result = subprocess.run([*self.netns.exec_prefix(), "python3", "-c", PROBE,
                                 str(h.BOARD_PORT)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        outcome = result.stdout.decode(errors="replace").strip()
        self.assertEqual(outcome, "ETIMEDOUT",
                         "a keep-alive socket to the emulated board was not reset")
        h.wait_for(lambda: self.board.events("close"), 10, what="the board to see the reset")
        print(f"keep-alive socket reset after {time.monotonic() - started:.1f} s; "
              f"bare ACKs dropped: {self.netns.dropped()}")

    def program_connections(self):
        return [t for t in self.board.events("connection") if t >= self.started]

    def assert_one_quiet_connection(self):
        self.assertEqual(len(self.program_connections()), 1,
                         f"the program connected more than once:\n{self.program.output()}")
        self.assertNotIn("tastomat.board", self.program.output(), "a line about the link")

    def test_query_after_15_s_idle_is_answered_on_the_same_connection(self):
        window = self.open_panel()
        last = self.board.commands()[-1][0]
        h.wait_for(lambda: time.monotonic() >= last + IDLE_S, IDLE_S + 5, interval=0.5)
        self.assertEqual(self.board.commands(last + 0.001), [], "the link was idle")
        since = time.monotonic()
        self.desktop.click(window, h.QUERY_BUTTON)
        self.board.wait_commands(4, since=since, timeout=15)
        h.wait_for(lambda: len([t for t in self.board.events("reply") if t >= since]) >= 4, 10,
                   what="the query's four replies")
        time.sleep(1)  # a lost link would now be logged and the query done again
        self.assertEqual(self.commands_text(self.board.commands(since)), QUERY)
        self.assert_one_quiet_connection()
        print(f"bare ACKs dropped: {self.netns.dropped()}")
        self.close_main(window, timeout=5)

    def test_press_held_5000_ms_runs_on_one_connection(self):
        window = self.open_panel()
        self.set_maximum_press(window)
        time.sleep(0.5)  # the pass after the key takes the slider's new value
        since = time.monotonic()
        self.desktop.click(window, h.device_button(56))
        entries = self.board.wait_commands(12, since=since, timeout=45)
        time.sleep(1)
        entries = self.board.commands(since)
        self.assertEqual(self.commands_text(entries), press_commands(56) + QUERY)
        hold_ms = (entries[4][0] - entries[3][0]) * 1000
        self.assertGreaterEqual(hold_ms, 4999, "the key was held 5000 ms")
        self.assert_one_quiet_connection()
        print(f"bare ACKs dropped: {self.netns.dropped()}")
        self.close_main(window, timeout=5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
