// SPDX-License-Identifier: MIT
// sleepUntil and sleepMs: the exact pauses every timing of the board link rests on.
#pragma once

#include "board/monotonic.h"

namespace tastomat {

// Sleeps to a moment on the monotonic clock, to the microsecond as far as the
// kernel allows (the thread's timer slack is the least there is meanwhile).
// A moment that has passed returns at once.
void sleepUntil(Nanoseconds deadline);

// Pauses for the milliseconds from now; 0 and negative values only yield.
void sleepMs(int milliseconds);

}  // namespace tastomat
