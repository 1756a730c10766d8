#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Takes the README's picture of the demo: the panel and the stand-in board's window side by side.
"""Usage: tests/e2e/demo_screenshot.py [BUILD_DIR [OUT_FILE]]

Runs BUILD_DIR/app/tastomat (default build/e2e) and BUILD_DIR/sim/boardsim
--window on a private X display, presses "EIN" of Device 06 in the panel and,
once the board's window shows socket 06 on, writes both windows side by side
into OUT_FILE (default docs/demo-windows.png). Only a loopback build is run.
"""
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness as h  # noqa: E402
from accessibility import AppReader, SessionBus  # noqa: E402
from screenshots import cache_value  # noqa: E402

SCREEN = (1240, 645)
BOARD_TITLE = "AVR-NET-IO: Simulator"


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
        board.wait_commands(4, timeout=10)
        # Panel on the left, board on the right, both whole on the screen.
        desktop.run(["wmctrl", "-i", "-r", hex(panel), "-e", "0,0,24,-1,-1"])
        desktop.run(["wmctrl", "-i", "-r", hex(board_window), "-e", f"0,{SCREEN[0] - 630},24,-1,-1"])
        time.sleep(0.5)
        desktop.click(panel, h.device_button(56))
        AppReader("boardsim").wait_description("Steckdose 06", "EIN", timeout=15)
        board.wait_commands(16, timeout=15)  # the press, then the query after it
        desktop.park_mouse()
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
