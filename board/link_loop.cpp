// SPDX-License-Identifier: MIT
// A plain socket-wait loop that drives a BoardLink.
#include "board/link_loop.h"

#include <algorithm>
#include <cerrno>

#include "board/sleep_ms.h"
#include "board/socket_wait.h"

namespace tastomat {

void serveLinkOnce(BoardLink& link) {
  const LinkWait wait = link.wait();
  if (wait.fd < 0) {
    if (wait.deadline) {
      sleepUntil(*wait.deadline);
      link.advance(0);
    }
    return;
  }
  int timeoutMs = -1;
  if (wait.deadline) {
    const Nanoseconds left = *wait.deadline - monotonicNow();
    timeoutMs =
        static_cast<int>(std::clamp<Nanoseconds>((left + nsPerMs - 1) / nsPerMs, 0, 60'000));
  }
  short revents = 0;
  const int ready = waitSocket(wait.fd, wait.events, timeoutMs, revents);
  if (ready < 0 && errno == EINTR) {
    return;
  }
  if (ready < 0) {
    link.advance(POLLERR);  // the link meets the error on its own calls
    return;
  }
  if (ready == 0 && wait.deadline) {
    sleepUntil(*wait.deadline);  // poll may wake a little early
  }
  link.advance(revents);
}

const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action) {
  return runLinkAction(link, std::move(action), {});
}

const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action,
                                   const std::function<bool()>& stopRequested) {
  link.start(std::move(action));
  bool stopped = false;
  while (link.busy()) {
    serveLinkOnce(link);
    if (!stopped && stopRequested && stopRequested()) {
      link.stop();
      stopped = true;
    }
  }
  return link.outcome();
}

}  // namespace tastomat
