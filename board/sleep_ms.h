// SPDX-License-Identifier: MIT
// sleepMs: the pause every timing of the board link rests on.
#pragma once

#include "board/wait_hook.h"

namespace tastomat {

// Pauses to a deadline on the monotonic clock, to the millisecond; runs the
// wait hook about every 10 ms meanwhile, but not when it would make the pause
// late. sleepMs(0) and negative values only yield.
void sleepMs(int milliseconds, WaitHook* hook = nullptr);

}  // namespace tastomat
