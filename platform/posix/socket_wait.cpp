// SPDX-License-Identifier: MIT
// waitSocket with poll(2).
#include "board/socket_wait.h"

namespace tastomat {

int waitSocket(int fd, short events, int timeoutMs, short& revents) {
  pollfd entry{fd, events, 0};
  // A negative fd polls no descriptors, so the call only waits out timeoutMs; on timeout (0) or
  // error (-1), revents is zero.
  const int ready = fd >= 0 ? ::poll(&entry, 1, timeoutMs) : ::poll(nullptr, 0, timeoutMs);
  revents = ready > 0 ? entry.revents : short{0};
  return ready;
}

}  // namespace tastomat
