// SPDX-License-Identifier: MIT
// waitForTurn and releaseAtStart, for the panel's start and the companion command alike.
#include "app/board_turn.h"

#include "board/monotonic.h"
#include "panel/board_request.h"

namespace tastomat {

TurnWait waitForTurn(ActionRunner& runner, const std::function<TurnCheck()>& check, int pollMs,
                     const std::function<void()>& waiting) {
  const Nanoseconds giveUpAt = monotonicNowNs() + Nanoseconds{turnWaitMs} * nsPerMs;
  bool toldWaiting = false;
  for (TurnCheck now = check(); now != TurnCheck::Go; now = check()) {
    if (now == TurnCheck::Refuse) {
      return TurnWait::Refused;
    }
    if (runner.stopRequested()) {
      return TurnWait::Stopped;
    }
    if (monotonicNowNs() > giveUpAt) {
      return TurnWait::TimedOut;
    }
    if (!toldWaiting && waiting) {
      waiting();
    }
    toldWaiting = true;
    runner.run({LinkStep::pause(pollMs)});
  }
  return TurnWait::Taken;
}

TurnCheck lockLetsGo(BoardLock::Try taken) {
  switch (taken) {
    case BoardLock::Try::Held:
    case BoardLock::Try::Unavailable:
      return TurnCheck::Go;
    case BoardLock::Try::Busy:
      return TurnCheck::Wait;
    case BoardLock::Try::Foreign:
      return TurnCheck::Refuse;
  }
  return TurnCheck::Refuse;
}

bool releaseAtStart(BoardLink& link, ActionRunner& runner) {
  link.assumeKeyOutputsUnknown();
  const ActionOutcome& outcome = runner.run({});
  return outcome.done || outcome.accepted;
}

}  // namespace tastomat
