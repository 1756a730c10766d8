// SPDX-License-Identifier: MIT
// A plain poll loop that drives a BoardLink.
#include "board/link_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "board/sleep_ms.h"

namespace tastomat {

namespace {

// How much of a pause is slept exactly at its end; before that it is waited
// for in poll(), which a signal ends.
constexpr Nanoseconds exactStretchNs = 2 * nsPerMs;

}  // namespace

void serveLinkOnce(BoardLink& link) {
  const LinkWait wait = link.wait();
  if (wait.fd < 0) {
    if (!wait.deadline) {
      return;
    }
    const Nanoseconds early = *wait.deadline - exactStretchNs - monotonicNowNs();
    if (early >= nsPerMs) {
      // Whoever drives the link looks at its stop request when this returns.
      ::poll(nullptr, 0, static_cast<int>(std::min<Nanoseconds>(early / nsPerMs, 60'000)));
      return;
    }
    sleepUntil(*wait.deadline);
    link.advance(0);
    return;
  }
  int timeoutMs = -1;
  if (wait.deadline) {
    const Nanoseconds left = *wait.deadline - monotonicNowNs();
    timeoutMs =
        static_cast<int>(std::clamp<Nanoseconds>((left + nsPerMs - 1) / nsPerMs, 0, 60'000));
  }
  pollfd entry{wait.fd, wait.events, 0};
  const int ready = ::poll(&entry, 1, timeoutMs);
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
  link.advance(ready > 0 ? entry.revents : short{0});
}

const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action) {
  return runLinkAction(link, std::move(action), {});
}

const ActionOutcome& runLinkAction(BoardLink& link, LinkAction action,
                                   const std::function<bool()>& stopRequested,
                                   const std::function<bool()>& giveUpRequested) {
  link.start(std::move(action));
  bool stopped = false;
  while (link.busy()) {
    serveLinkOnce(link);
    if (giveUpRequested && giveUpRequested()) {
      link.stop();
      link.close();  // the action ends here; a key that may be down is owed its release
      break;
    }
    if (!stopped && stopRequested && stopRequested()) {
      link.stop();
      stopped = true;
    }
  }
  return link.outcome();
}

}  // namespace tastomat
