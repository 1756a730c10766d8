// SPDX-License-Identifier: MIT
// Records the calling thread's poll() and clock_nanosleep() waits as they were asked for.
// The test executable's own definitions take the place of the C library's; each
// notes what it was asked and passes the call on to the next definition.
#include "wait_spy.h"

#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <limits>

namespace tastomat::test {
namespace {
thread_local AskedWaits asked;

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

double msOf(const timespec& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void note(double ms, bool sleep) {
  ++asked.waits;
  if (sleep) {
    asked.sleptMs += std::max(ms, 0.0);
  }
}
}  // namespace

void resetAskedWaits() {
  asked = {};
}
AskedWaits askedWaits() {
  return asked;
}

}  // namespace tastomat::test

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  using Poll = int (*)(struct pollfd*, nfds_t, int);
  static const Poll real = tastomat::test::next<Poll>("poll");
  tastomat::test::note(timeoutMs < 0 ? std::numeric_limits<double>::infinity() : timeoutMs, false);
  return real(fds, count, timeoutMs);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                               struct timespec* remain) {
  using Sleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
  static const Sleep real = tastomat::test::next<Sleep>("clock_nanosleep");
  double ms = tastomat::test::msOf(*request);
  if ((flags & TIMER_ABSTIME) != 0) {
    timespec now{};
    clock_gettime(clock, &now);
    ms -= tastomat::test::msOf(now);
  }
  tastomat::test::note(ms, true);
  return real(clock, flags, request, remain);
}
