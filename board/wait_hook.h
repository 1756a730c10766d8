// SPDX-License-Identifier: MIT
// WaitHook: what a blocking board wait does meanwhile, handed to the link and to sleepMs.
#pragma once

#include <cstdint>

namespace tastomat {

// Called at least every 10 ms while a reply, a send, a connect or sleepMs
// blocks. It must not run program logic: the program's hook only keeps the
// window painted and queues timer ticks and close requests. Handed in, as the
// socket calls are; none means: just wait.
class WaitHook {
 public:
  WaitHook() = default;
  WaitHook(const WaitHook&) = default;
  WaitHook& operator=(const WaitHook&) = default;
  virtual ~WaitHook() = default;
  virtual void duringWait() = 0;

  // What a run of the hook has lately cost, kept by sleepMs so that its last
  // run before a deadline leaves room enough (nanoseconds).
  std::int64_t costEstimateNs = 0;
};

inline constexpr int waitHookSliceMs = 10;

// Runs the hook, if there is one.
inline void runWaitHook(WaitHook* hook) {
  if (hook != nullptr) {
    hook->duringWait();
  }
}

}  // namespace tastomat
