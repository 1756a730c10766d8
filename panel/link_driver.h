// SPDX-License-Identifier: MIT
// The board link driven by the platform's waits: its socket and deadlines as the platform's io
// watch.
#pragma once

#include <functional>

#include "board/board_link.h"
#include "platform/platform.h"

namespace tastomat {

// How long before a deadline the platform is asked to wake: its timers have
// millisecond steps and may be a little late; the rest is slept exactly. A
// long wait is cut shorter still (see watchLink).
inline constexpr Nanoseconds wakeEarlyNs = 2 * nsPerMs;

// Hands what the link waits for next to the platform. Every wait of the
// platform then serves the link (also the idle wait between events and a
// message box's), until the link is done. Call it whenever something
// outside the watch changed the link (an action started, the link closed).
void watchLink(Platform& platform, BoardLink& link);

// Whether a termination signal may give up a connect in flight.
enum class OnTermination { GiveUpConnect, CarryOn };

// Runs an action to its end. To the user it blocks: the panel acts on one
// event at a time, and what the user does meanwhile waits in the platform's
// queue. A termination signal gives up a connect in flight (the program ends
// without waiting for a board that is away), unless told to carry on.
// afterEachWait, if any, runs after every wait (to show what came meanwhile).
const ActionOutcome& runOnLink(Platform& platform, BoardLink& link, LinkAction action,
                               OnTermination onTermination = OnTermination::GiveUpConnect,
                               const std::function<void()>& afterEachWait = {});

}  // namespace tastomat
