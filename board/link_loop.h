// SPDX-License-Identifier: MIT
// A plain poll loop that drives a BoardLink, for programs and tests without an event loop of their
// own.
#pragma once

#include <functional>

#include "board/board_link.h"

namespace tastomat {

// Waits once for what the link waits for (its socket with poll, a deadline to
// the microsecond with sleepUntil) and hands it to the link. A link that waits
// for nothing returns at once; a signal ends the wait early (the link is then
// not advanced). The link's clock must be the monotonic one.
void serveLinkOnce(BoardLink& link);

// Starts the action and serves the link until it has ended.
const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action);
// As above; once stopRequested says so (it is asked after every wait, and a
// signal ends a wait on the socket or a pause early), the link is stopped: a
// connect in flight is given up, and no reconnect or redo starts. Once
// giveUpRequested says so, the action is given up where it stands: the link
// is closed, and a key that may be down is owed its release.
const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action,
                                   const std::function<bool()>& stopRequested,
                                   const std::function<bool()>& giveUpRequested = {});

}  // namespace tastomat
