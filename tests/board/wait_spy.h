// SPDX-License-Identifier: MIT
// Records the calling thread's poll() and clock_nanosleep() waits as they were asked for.
#pragma once

namespace tastomat::test {

// What a thread asked the kernel to wait, not how long the waits turned out: a
// loaded machine wakes a thread late, and the next wait to a deadline then asks
// for less, never for more. So these figures do not depend on the machine's load.
struct AskedWaits {
  int waits = 0;       // poll and clock_nanosleep calls
  double sleptMs = 0;  // the sum asked of clock_nanosleep alone
};

// Starts a new record for the calling thread.
void resetAskedWaits();
AskedWaits askedWaits();

}  // namespace tastomat::test
