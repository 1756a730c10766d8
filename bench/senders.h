// SPDX-License-Identifier: MIT
// The senders the program is compared with: its board link alone, a shell loop, the bare limit.
#pragma once

#include <string>
#include <vector>

#include "tests/support/boardsim_process.h"

namespace tastomat::bench {

// sleepMs alone, in this process: from each call to its return, minus the pause.
std::vector<double> sleepErrors(int calls, int pauseMs);

// The input query on the board link alone (no window; the plain poll loop
// runLinkAction drives it), timed per query after one warm-up query.
std::vector<double> boardQueries(int count);

// Key presses of "Device 01" EIN on the board link alone: no window, driven by
// the plain poll loop runLinkAction. Gives boardsim's log of the commands.
std::vector<SimLogEntry> boardPresses(int pressDurationMs, int count);

// The same presses by the plain shell loop in scripts/bench (printf, nc, sleep).
std::vector<SimLogEntry> shellPresses(const std::string& script, int pressDurationMs, int count);

// The same presses by tastomat_limit_sender: one send, one blocking recv and
// one nanosleep per command, the least any sender does on this machine.
std::vector<SimLogEntry> limitPresses(const std::string& sender, int pressDurationMs, int count);

}  // namespace tastomat::bench
