// SPDX-License-Identifier: MIT
// Ctrl+C and SIGTERM for the companion command.
#pragma once

namespace tastomat {

// From now on SIGINT, SIGTERM and SIGHUP are caught. While nothing is held at
// the board, one ends the process at once (the terminal's echo put back,
// exit code 128 + the signal's number); while the command drives the board
// (setDrivingBoard(true)), it is only noted: the press in progress ends whole
// and no further one starts, as in the panel; the run then ends with its
// message and exit code. A second one while it drives gives up the press in
// progress too: one bounded try to let go of the key, then the same end.
void catchStopSignals();
void setDrivingBoard(bool driving);
bool stopSignalled();
bool secondStopSignalled();

}  // namespace tastomat
