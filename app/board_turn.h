// SPDX-License-Identifier: MIT
// A program's turn at the board: waiting for it, then letting go of what an earlier run left held.
#pragma once

#include <functional>

#include "board/board_link.h"
#include "board/board_lock.h"
#include "board/link_log.h"
#include "panel/action_plan.h"

namespace tastomat {

enum class TurnWait {
  Taken,     // the board is this program's now
  Stopped,   // the program is to end
  TimedOut,  // not within a caller's longest wait for its turn
};

// Another program may drive the board right now (the panel, or the companion
// command for the length of its action). Asks taken() at once and then every
// pollMs (the pause runs on the runner, so a panel stays painted meanwhile),
// for at most the longest wait for a turn; waiting() is called once, the
// first time the answer is no. The runner's stop request ends the wait.
TurnWait waitForTurn(ActionRunner& runner, const std::function<bool()>& taken, int pollMs,
                     const std::function<void()>& waiting = {});

// Whether the lock lets this program go on: it took it, or the lock cannot be
// had at all (a directory where no file can be made), which is no reason to
// stop: the program goes on without it and says why.
bool lockLetsGo(BoardLock& lock, LogSink& log);

// A run never inherits a held key: an earlier run may have ended in the
// middle of a press (a crash, a power cut, a killed process), and the board
// keeps what was set. So the key outputs go off before anything else goes
// out. True when the board took the connection: a board that does not answer
// the release yet is still there, and the release stays owed (the link sends
// it first on every later connection).
bool releaseAtStart(BoardLink& link, ActionRunner& runner);

}  // namespace tastomat
