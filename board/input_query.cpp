// SPDX-License-Identifier: MIT
// InputQuery: four exchanges with the board, in a fixed order.
#include "board/input_query.h"

#include <string_view>

#include "board/commands.h"

namespace tastomat {

LinkAction queryAction(int replyDelayMs) {
  LinkAction steps;
  for (const std::string_view command :
       {getAdc1Command, getAdc2Command, getPort1Command, getPort2Command}) {
    steps.push_back(LinkStep::send(std::string(command), replyDelayMs));
  }
  return steps;
}

InputReadings readingsOf(const ActionOutcome& outcome) {
  InputReadings readings;
  const auto reply = [&outcome](std::size_t step) {
    return step < outcome.replies.size() ? outcome.replies[step] : Reading{};
  };
  readings.analog = {reply(0), reply(1)};
  readings.digital = {reply(2), reply(3)};
  readings.reached = outcome.done;
  return readings;
}

}  // namespace tastomat
