// SPDX-License-Identifier: MIT
// InputQuery: reads analog inputs 1-2 and digital inputs 1-2 and returns what the board said.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "board/board_link.h"

namespace tastomat {

// One input's reply as received (0 to 100 bytes, up to its line end), or none
// when no reply came for its command, only its start came before the reply
// time-out, or the board refused it (NAK).
using Reading = std::optional<std::string>;

struct InputReadings {
  std::array<Reading, 2> analog;   // GETADC 1, GETADC 2
  std::array<Reading, 2> digital;  // GETPORT 1, GETPORT 2
  bool reached = false;            // all four were answered, none refused
};

// GETADC 1, GETADC 2, GETPORT 1, GETPORT 2, each read after the reply delay.
// A lost link is reconnected once by the link and the query redone from
// GETADC 1; its readings are then those of the redo.
LinkAction queryAction(int replyDelayMs);

// What the query read: an input whose command got no reply has no reading.
InputReadings readingsOf(const ActionOutcome& outcome);

}  // namespace tastomat
