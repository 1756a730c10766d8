// SPDX-License-Identifier: MIT
// The monotonic clock in nanoseconds, shared by the board link's waits and the platform's.
#pragma once

#include <time.h>

#include <cstdint>

namespace tastomat {

using Nanoseconds = std::int64_t;
inline constexpr Nanoseconds nsPerMs = 1'000'000;

inline Nanoseconds monotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace tastomat
