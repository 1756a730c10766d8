// SPDX-License-Identifier: MIT
// waitForTurn and releaseAtStart, for the panel's start and the companion command alike.
#include "app/board_turn.h"

#include "board/monotonic.h"
#include "panel/board_request.h"

namespace tastomat {

// Each round asks taken() first, then the stop, then the deadline: a board that comes free wins
// even when a stop arrived meanwhile.
TurnWait waitForTurn(ActionRunner& runner, const std::function<bool()>& taken, int pollMs,
                     const std::function<void()>& waiting) {
  // The deadline is fixed once at entry, so the pauses and the waiting() call count against it.
  const Nanoseconds giveUpAt = monotonicNowNs() + Nanoseconds{turnWaitMs} * nsPerMs;
  bool toldWaiting = false;
  while (!taken()) {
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

bool lockLetsGo(BoardLock& lock, LogSink& log) {
  const BoardLock::Try taken = lock.tryTake();
  if (taken == BoardLock::Try::Unavailable) {
    log.warning("board lock " + lock.path() + " not available: " + lock.problem() +
                "; going on without it");
  }
  return taken != BoardLock::Try::Busy;
}

bool releaseAtStart(BoardLink& link, ActionRunner& runner) {
  // Making the outputs unknown leaves a release owed, so the empty plan below still connects and
  // sends just that release.
  link.assumeKeyOutputsUnknown();
  const ActionOutcome& outcome = runner.run({});
  return outcome.done || outcome.accepted;
}

}  // namespace tastomat
