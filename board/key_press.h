// SPDX-License-Identifier: MIT
// KeyPressSequencer: one remote-control key press as eight timed setport commands.
#pragma once

#include <array>
#include <string>

#include "board/board_link.h"

namespace tastomat {

// The outputs and levels of one key press. Which button shows the press is the
// window's business, not the board's.
struct KeyPress {
  int selectLevel7 = 0;  // remote-control selection
  int selectLevel8 = 0;
  int rowOutput = 1;      // 1 = EIN row, 2 = AUS row
  int channelOutput = 3;  // 3..6 = channel 1..4
  int endLevel7 = 0;
  int endLevel8 = 0;
};

// The eight commands of a press, terminator included, in wire order.
std::array<std::string, 8> pressCommands(const KeyPress& keyPress);

// The press as the link's steps: each command with its one reply, then its
// pause (none after the eighth). The pauses are half the press duration, the
// whole of it while the key is held. A command that the board refuses or
// answers with anything but ACK ends the press there, and the link lets go of
// what may be on. A lost link is reconnected once by the link (a key left down is
// released first) and the press redone from its first command: outputs are
// levels, so the repeat is safe and the key ends released.
LinkAction pressAction(const KeyPress& keyPress, int pressDurationMs);

// How a press ended.
enum class PressResult {
  Done,             // all eight commands answered: the key went down and up again
  NotPressed,       // the key did not go down: the board was not reached, or refused it
  MayHaveSwitched,  // the key-down command went out, then the press failed
};

PressResult pressResult(const ActionOutcome& outcome);

}  // namespace tastomat
