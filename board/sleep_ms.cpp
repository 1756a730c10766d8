// SPDX-License-Identifier: MIT
// sleepUntil and sleepMs: a pause to a deadline on the monotonic clock.
#include "board/sleep_ms.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

namespace tastomat {
namespace {

timespec toTimespec(Nanoseconds ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return t;
}

// A pause's counterpart of raising the system timer resolution: Linux lets a
// thread's timers fire up to its timer slack late (50 us by default). For the
// length of a pause the slack is the least there is, then restored.
class FineTimerSlack {
 public:
  FineTimerSlack() : previous_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (previous_ > 1) {
      prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }
  }
  ~FineTimerSlack() {
    if (previous_ > 1) {
      prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previous_), 0, 0, 0);
    }
  }
  FineTimerSlack(const FineTimerSlack&) = delete;
  FineTimerSlack& operator=(const FineTimerSlack&) = delete;

 private:
  long previous_;
};

}  // namespace

void sleepUntil(Nanoseconds deadline) {
  if (monotonicNowNs() >= deadline) {
    return;
  }
  const FineTimerSlack fine;
  const timespec until = toTimespec(deadline);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    // EINTR: a signal came; the deadline has not moved.
  }
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  sleepUntil(monotonicNowNs() + Nanoseconds{milliseconds} * nsPerMs);
}

}  // namespace tastomat
