# SPDX-License-Identifier: MIT
# The built-in board port of a loopback build, for the scripts that run its program against boardsim.
import os
import re
import sys


def loopback_port(build, who):
    """The board port built into `build`; ends the script unless its board
    address is 127.0.0.1 (nothing here may reach a board on a real network)."""
    cache = open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8").read()
    port = re.search(r"^TASTOMAT_BOARD_PORT:\w+=(\d+)$", cache, re.M)
    address = re.search(r"^TASTOMAT_BOARD_ADDRESS:\w+=(.*)$", cache, re.M)
    if not port or not address or address.group(1) != "127.0.0.1":
        sys.exit(f"{who}: {build} is not a loopback build (scripts/build)")
    return int(port.group(1))
