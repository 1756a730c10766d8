// SPDX-License-Identifier: MIT
// A plain poll loop that drives a BoardLink, for programs and tests without an event loop of their
// own.
#pragma once

#include "board/board_link.h"

namespace tastomat {

// Waits once for what the link waits for (its socket with poll, a deadline to
// the microsecond with sleepUntil) and hands it to the link. A link that waits
// for nothing returns at once. The link's clock must be the monotonic one.
void serveLinkOnce(BoardLink& link);

// Starts the action and serves the link until it has ended.
const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action);

}  // namespace tastomat
