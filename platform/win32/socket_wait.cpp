// SPDX-License-Identifier: MIT
// waitSocket with WSAPoll.
#include "board/socket_wait.h"

#include "winsock_errors.h"

namespace tastomat {

int waitSocket(int fd, short events, int timeoutMs, short& revents) {
  if (fd < 0) {
    revents = 0;
    // Alertable, so that a stop handler can end it with an APC, as a signal does a poll.
    if (SleepEx(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), TRUE) != 0) {
      errno = EINTR;
      return -1;
    }
    return 0;
  }
  WSAPOLLFD entry{static_cast<SOCKET>(fd), events, 0};
  const int ready = WSAPoll(&entry, 1, timeoutMs);
  revents = ready > 0 ? entry.revents : short{0};
  return ready == SOCKET_ERROR ? failWithWinsockError() : ready;
}

}  // namespace tastomat
