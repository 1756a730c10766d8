// SPDX-License-Identifier: MIT
// KeyPressSequencer: the eight setport steps of one key press and their pauses.
#include "board/key_press.h"

#include "board/commands.h"

namespace tastomat {

std::array<std::string, 8> pressCommands(const KeyPress& keyPress) {
  return {
      setportCommand(7, keyPress.selectLevel7),  setportCommand(8, keyPress.selectLevel8),
      setportCommand(keyPress.rowOutput, 1),     setportCommand(keyPress.channelOutput, 1),
      setportCommand(keyPress.channelOutput, 0), setportCommand(keyPress.rowOutput, 0),
      setportCommand(7, keyPress.endLevel7),     setportCommand(8, keyPress.endLevel8),
  };
}

PressResult press(const KeyPress& keyPress, BoardLink& link, int pressDurationMs) {
  const int halfPressMs = pressDurationMs / 2;
  // The key is held (row and channel on) between steps 4 and 5.
  constexpr std::size_t keyDownStep = 3;
  const std::array<int, 7> pauseAfterStepMs{halfPressMs, halfPressMs, halfPressMs, pressDurationMs,
                                            halfPressMs, halfPressMs, halfPressMs};
  const auto commands = pressCommands(keyPress);
  bool keyWentDown = false;
  const bool done = link.perform([&] {
    for (std::size_t step = 0; step < commands.size(); ++step) {
      // The reply only tells that the board has taken the command.
      const bool answered = link.exchange(commands[step]).has_value();
      keyWentDown = keyWentDown || (step == keyDownStep && link.lastCommandWentOut());
      if (!answered) {
        return false;
      }
      if (step < pauseAfterStepMs.size()) {
        link.sleep(pauseAfterStepMs[step]);
      }
    }
    return true;
  });
  if (done) {
    return PressResult::Done;
  }
  return keyWentDown ? PressResult::MayHaveSwitched : PressResult::NotPressed;
}

}  // namespace tastomat
