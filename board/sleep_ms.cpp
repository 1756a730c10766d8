// SPDX-License-Identifier: MIT
// sleepMs: a pause to a deadline on the monotonic clock that keeps the window painted.
#include "board/sleep_ms.h"

#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

#include "board/monotonic.h"
#include "board/wait_hook.h"

namespace tastomat {
namespace {

constexpr Nanoseconds sliceNs = waitHookSliceMs * nsPerMs;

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

void sleepMs(int milliseconds, WaitHook* hook) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  const FineTimerSlack fine;
  const Nanoseconds deadline = monotonicNow() + Nanoseconds{milliseconds} * nsPerMs;
  // The hook runs at once and then on a grid of slices that ends one slice
  // (plus a run of the hook) before the deadline. Its last run so has a whole
  // slice of room: a slow repaint does not make the pause late, and the window
  // is still pumped every slice, up to the end of the pause. The estimate of
  // its cost is capped so that one slow run cannot silence the hook for good.
  constexpr Nanoseconds maxHookCost = 4 * sliceNs;
  Nanoseconds noHook = 0;
  Nanoseconds& hookCost = hook != nullptr ? hook->costEstimateNs : noHook;
  for (;;) {
    Nanoseconds now = monotonicNow();
    if (now >= deadline) {
      return;
    }
    if (deadline - now > sliceNs / 2 + hookCost) {
      runWaitHook(hook);
      const Nanoseconds after = monotonicNow();
      hookCost = std::min(std::max(after - now, hookCost - hookCost / 8), maxHookCost);
      now = after;
    }
    Nanoseconds wake = deadline;
    const Nanoseconds lastRun = deadline - sliceNs - hookCost;
    if (now < lastRun) {
      Nanoseconds step = (lastRun - now) % sliceNs;
      if (step < sliceNs / 4) {
        step += sliceNs;  // a grid point right ahead: skip it rather than run twice
      }
      wake = std::min(now + step, deadline);
    }
    const timespec until = toTimespec(wake);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

}  // namespace tastomat
