// SPDX-License-Identifier: MIT
// OutputShadow: the key outputs that may be on, and the commands that release them.
#include "board/output_shadow.h"

#include "board/commands.h"

namespace tastomat {

// Marks outputs 1 to 6 (every row and channel) as possibly on. Outputs 7 and 8 keep their state.
// Afterwards anyKeyOutputMayBeOn is true, and releaseCommands releases all six until ACKs clear
// them.
void OutputShadow::keyOutputsUnknown() {
  for (int output = firstRow; output <= lastChannel; ++output) {
    mayBeOn_.at(static_cast<std::size_t>(output)) = true;
  }
}

void OutputShadow::sent(std::string_view command) {
  const auto args = parseSetport(command);
  // Only a setport with a nonzero level raises the flag, and it does so without waiting for any
  // reply. A setport to 0 clears nothing here, because clearing waits for acknowledged. Text that
  // does not parse as a setport changes nothing.
  if (args && args->output >= 1 && args->output <= 8 && args->level != 0) {
    mayBeOn_.at(static_cast<std::size_t>(args->output)) = true;
  }
}

void OutputShadow::acknowledged(std::string_view command) {
  const auto args = parseSetport(command);
  // Only an acknowledged level 0 clears the flag. An ACK for a nonzero level changes nothing,
  // because sent already raised that flag.
  if (args && args->output >= 1 && args->output <= 8 && args->level == 0) {
    mayBeOn_.at(static_cast<std::size_t>(args->output)) = false;
  }
}

bool OutputShadow::mayBeOn(int output) const {
  // The range check comes before at(), so an output outside 1..8 gives false instead of throwing.
  return output >= 1 && output <= 8 && mayBeOn_.at(static_cast<std::size_t>(output));
}

bool OutputShadow::anyKeyOutputMayBeOn() const {
  for (int output = firstRow; output <= lastChannel; ++output) {
    if (mayBeOn(output)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> OutputShadow::releaseCommands() const {
  std::vector<std::string> commands;
  // Channels 3..6 come before rows 1..2. For example, if outputs 2 and 4 may be on, the result is
  // the level-0 command for 4, then the level-0 command for 2.
  for (int channel = firstChannel; channel <= lastChannel; ++channel) {
    if (mayBeOn(channel)) {
      commands.push_back(setportCommand(channel, 0));
    }
  }
  for (int row = firstRow; row <= lastRow; ++row) {
    if (mayBeOn(row)) {
      commands.push_back(setportCommand(row, 0));
    }
  }
  return commands;
}

}  // namespace tastomat
