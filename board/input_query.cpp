// SPDX-License-Identifier: MIT
// InputQuery: four exchanges with the board, in a fixed order.
#include "board/input_query.h"

#include <string_view>
#include <utility>

#include "board/commands.h"

namespace tastomat {

InputReadings queryInputs(BoardLink& link, int replyDelayMs) {
  InputReadings readings;
  const std::array<std::pair<std::string_view, Reading*>, 4> steps{{
      {getAdc1Command, &readings.analog[0]},
      {getAdc2Command, &readings.analog[1]},
      {getPort1Command, &readings.digital[0]},
      {getPort2Command, &readings.digital[1]},
  }};
  readings.reached = link.perform([&] {
    readings = InputReadings{};  // a redo reads everything anew
    for (const auto& [command, reading] : steps) {
      *reading = link.exchange(command, replyDelayMs);
      if (!*reading) {
        return false;
      }
    }
    return true;
  });
  return readings;
}

}  // namespace tastomat
