// SPDX-License-Identifier: MIT
// LinkClock: the time the board link reckons its deadlines in; the monotonic clock, or a test's.
#pragma once

#include "board/monotonic.h"

namespace tastomat {

class LinkClock {
 public:
  LinkClock() = default;
  LinkClock(const LinkClock&) = delete;
  LinkClock& operator=(const LinkClock&) = delete;
  virtual ~LinkClock() = default;
  virtual Nanoseconds now() const = 0;
};

// CLOCK_MONOTONIC: what every driver of a real link sleeps on.
class MonotonicClock final : public LinkClock {
 public:
  Nanoseconds now() const override { return monotonicNowNs(); }
};

inline const LinkClock& monotonicClock() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace tastomat
