// SPDX-License-Identifier: MIT
// sleepUntil and sleepMs on Windows: a high-resolution waitable timer, then the last stretch spun.
#include "board/sleep_ms.h"

#include <windows.h>

#include <timeapi.h>

namespace tastomat {
namespace {

// Documented for Windows 10 version 1803 and later; mingw-w64 10's headers lack it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A timer wakes up to about half a millisecond late (the high-resolution one)
// or a millisecond and more (Sleep at a period of 1 ms): the wait ends this
// much before the deadline and the rest is spun on the monotonic clock.
constexpr Nanoseconds spinNs = 2 * nsPerMs;

// The thread's high-resolution waitable timer, made at its first pause; none
// on a Windows that has no such timer.
class PauseTimer {
 public:
  PauseTimer()
      : timer_(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                      TIMER_ALL_ACCESS)) {}
  ~PauseTimer() {
    if (timer_ != nullptr) {
      CloseHandle(timer_);
    }
  }
  PauseTimer(const PauseTimer&) = delete;
  PauseTimer& operator=(const PauseTimer&) = delete;

  // Waits for about `ns`; false if there is no timer or it could not be set.
  bool wait(Nanoseconds ns) const {
    if (timer_ == nullptr) {
      return false;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -(ns / 100);  // relative, in 100 ns
    if (SetWaitableTimerEx(timer_, &due, 0, nullptr, nullptr, nullptr, 0) == 0) {
      return false;
    }
    WaitForSingleObject(timer_, INFINITE);
    return true;
  }

 private:
  HANDLE timer_;
};

// Without the high-resolution timer: Sleep at the finest period the system
// timer has (1 ms), for the length of the pause only.
void coarseWait(Nanoseconds ns) {
  timeBeginPeriod(1);
  Sleep(static_cast<DWORD>(ns / nsPerMs));
  timeEndPeriod(1);
}

}  // namespace

void sleepUntil(Nanoseconds deadline) {
  const Nanoseconds left = deadline - monotonicNowNs();
  if (left <= 0) {
    return;
  }
  if (left > spinNs) {
    thread_local const PauseTimer timer;
    if (!timer.wait(left - spinNs)) {
      coarseWait(left - spinNs);
    }
  }
  while (monotonicNowNs() < deadline) {
    SwitchToThread();  // gives the core to a ready thread, else returns at once
  }
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) {
    SwitchToThread();
    return;
  }
  sleepUntil(monotonicNowNs() + Nanoseconds{milliseconds} * nsPerMs);
}

}  // namespace tastomat
