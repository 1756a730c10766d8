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
  // A command the board refused gave no reading, as one it never answered; so
  // did one whose reply was cut off before its line end: only its start came.
  const auto reply = [&outcome](std::size_t step) {
    const LinkCause check =
        step < outcome.replyChecks.size() ? outcome.replyChecks[step] : LinkCause::None;
    const bool read = check != LinkCause::CommandRefused && check != LinkCause::Renewed;
    return step < outcome.replies.size() && read ? outcome.replies[step] : Reading{};
  };
  readings.analog = {reply(0), reply(1)};
  readings.digital = {reply(2), reply(3)};
  readings.reached = outcome.done;
  return readings;
}

}  // namespace tastomat
