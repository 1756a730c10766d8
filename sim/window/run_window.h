// SPDX-License-Identifier: MIT
// boardsim --window: the server under Qt's event loop, with the board's window.
#pragma once

#include "sim/options.h"

namespace tastomat::sim {

// Starts the server and shows its window until the window is closed, a stop
// signal arrives or --max-seconds pass; gives the exit code.
int runBoardWindow(const SimOptions& options, int argc, char** argv);

}  // namespace tastomat::sim
