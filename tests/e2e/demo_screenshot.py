#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Takes the README's picture of the demo: the screen as a new user sees it after logging in.
"""Usage: tests/e2e/demo_screenshot.py [BUILD_DIR [OUT_FILE]]

Runs BUILD_DIR/app/tastomat (default build/e2e) and BUILD_DIR/sim/boardsim
--window on a private X display of 1280 x 1024 with a window manager, as
scripts/demo starts them, logs in and, once the panel's first query has
reached the board, writes the whole screen into OUT_FILE (default
docs/demo-windows.png): both windows where they opened themselves, nothing
moved. It fails if they overlap or one of them is not whole on the screen.
Only a loopback build is run.
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness as h  # noqa: E402
from accessibility import SessionBus  # noqa: E402
from screenshots import cache_value  # noqa: E402

SCREEN = (1280, 1024)
BOARD_TITLE = "AVR-NET-IO: Simulator"


def frame_geometry(desktop, window):
    """(left, top, right, bottom) of a window with its frame, right and bottom exclusive."""
    x, y, w, h = desktop.client_geometry(window)
    extents = desktop.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"]).stdout.decode()
    left, right, top, bottom = (int(n) for n in extents.split("=")[1].split(","))
    return x - left, y - top, x + w + right, y + h + bottom


def check_side_by_side(desktop, panel, board_window):
    p = frame_geometry(desktop, panel)
    b = frame_geometry(desktop, board_window)
    for name, (left, top, right, bottom) in (("panel", p), ("board window", b)):
        if left < 0 or top < 0 or right > SCREEN[0] or bottom > SCREEN[1]:
            raise SystemExit(f"the {name} is not whole on the screen: {left},{top} to {right},{bottom}")
    if p[0] < b[2] and b[0] < p[2] and p[1] < b[3] and b[1] < p[3]:
        raise SystemExit(f"the windows overlap: panel {p}, board window {b}")
    print(f"panel {p}, board window {b}")


def main():
    root = os.path.dirname(os.path.dirname(HERE))
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/e2e"))
    out = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                          os.path.join(root, "docs/demo-windows.png"))
    address = cache_value(build_dir, "TASTOMAT_BOARD_ADDRESS")
    if not address.startswith("127."):
        raise SystemExit(f"{build_dir} is built for {address}; only a loopback build is run here")
    h.TASTOMAT = os.path.join(build_dir, "app/tastomat")
    h.BOARDSIM = os.path.join(build_dir, "sim/boardsim")
    h.BOARD_PORT = int(cache_value(build_dir, "TASTOMAT_BOARD_PORT"))

    work = tempfile.mkdtemp(prefix="tastomat-demo-shot-")
    desktop = h.Desktop(work, screen=f"{SCREEN[0]}x{SCREEN[1]}x24")
    bus = SessionBus()
    board = program = None
    try:
        desktop.start()
        bus.start()
        desktop.env.update(bus.env())
        runtime = tempfile.mkdtemp(prefix="xdg-", dir=work)
        os.chmod(runtime, 0o700)
        env = dict(desktop.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        board = h.Board(work, "--window", "--adc1", "512", "--adc2", "1023", "--port1", "1",
                        "--port2", "0", env=env)
        board.start()
        board_window = desktop.wait_window(BOARD_TITLE)
        program = h.Program(desktop, work)
        program.start()
        login = desktop.wait_window(h.LOGIN_TITLE, timeout=20)
        desktop.click(login, h.LOGIN_FIELD)
        desktop.type_text(h.PASSWORD)
        desktop.click(login, h.LOGIN_OK)
        panel = desktop.wait_window(h.MAIN_TITLE, timeout=20)
        board.wait_commands(h.START_COMMANDS, timeout=10)  # the first query
        check_side_by_side(desktop, panel, board_window)
        desktop.move_mouse(20, SCREEN[1] - 20)  # off both windows: no hover, no tooltip
        time.sleep(1)
        result = desktop.run(["import", "-window", "root", out], timeout=20)
        if result.returncode != 0:
            raise SystemExit("import failed: " + result.stderr.decode(errors="replace"))
        desktop.close_request(panel)
        program.wait_exit(5)
    finally:
        if program is not None:
            program.stop()
        if board is not None:
            board.stop()
        bus.stop()
        desktop.stop()
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
