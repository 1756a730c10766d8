// SPDX-License-Identifier: MIT
// KeyPressSequencer: the eight setport steps of one key press and their pauses.
#include "board/key_press.h"

#include "board/commands.h"

namespace tastomat {
namespace {

// The key is held (row and channel on) after the fourth command.
constexpr std::size_t keyDownCommand = 3;
// Steps: command, pause, command, pause ... : the key-down command's step.
constexpr std::size_t keyDownStep = 2 * keyDownCommand;

}  // namespace

std::array<std::string, 8> pressCommands(const KeyPress& keyPress) {
  return {
      setportCommand(7, keyPress.selectLevel7),  setportCommand(8, keyPress.selectLevel8),
      setportCommand(keyPress.rowOutput, 1),     setportCommand(keyPress.channelOutput, 1),
      setportCommand(keyPress.channelOutput, 0), setportCommand(keyPress.rowOutput, 0),
      setportCommand(7, keyPress.endLevel7),     setportCommand(8, keyPress.endLevel8),
  };
}

LinkAction pressAction(const KeyPress& keyPress, int pressDurationMs) {
  const int halfPressMs = pressDurationMs / 2;
  const auto commands = pressCommands(keyPress);
  LinkAction steps;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    steps.push_back(LinkStep::send(commands[i]));
    if (i + 1 < commands.size()) {
      steps.push_back(LinkStep::pause(i == keyDownCommand ? pressDurationMs : halfPressMs));
    }
  }
  return steps;
}

PressResult pressResult(const ActionOutcome& outcome) {
  if (outcome.done) {
    return PressResult::Done;
  }
  // A key-down the board refused did not happen (in that run).
  const bool keyWentDown =
      keyDownStep < outcome.mayHaveActed.size() && outcome.mayHaveActed[keyDownStep];
  return keyWentDown ? PressResult::MayHaveSwitched : PressResult::NotPressed;
}

}  // namespace tastomat
