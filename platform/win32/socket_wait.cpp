// SPDX-License-Identifier: MIT
// waitSocket with WSAPoll.
#include "board/socket_wait.h"

#include "winsock_errors.h"

namespace tastomat {

int waitSocket(int fd, short events, int timeoutMs, short& revents) {
  WSAPOLLFD entry{static_cast<SOCKET>(fd), events, 0};
  const int ready = WSAPoll(&entry, 1, timeoutMs);
  revents = ready > 0 ? entry.revents : short{0};
  return ready == SOCKET_ERROR ? failWithWinsockError() : ready;
}

}  // namespace tastomat
