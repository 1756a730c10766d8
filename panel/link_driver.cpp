// SPDX-License-Identifier: MIT
// The board link driven by the platform's waits.
#include "panel/link_driver.h"

#include <poll.h>

#include <algorithm>

#include "board/sleep_ms.h"

namespace tastomat {

void watchLink(Platform& platform, BoardLink& link) {
  const LinkWait wait = link.wait();
  if (wait.idle()) {
    platform.watchIo(IoWatch{}, {});
    return;
  }
  IoWatch watch;
  watch.fd = wait.fd;
  watch.forWriting = (wait.events & POLLOUT) != 0;
  if (wait.deadline) {
    // The kernel may end a poll() up to a thousandth of its time-out late (its
    // slack for timeouts, which the thread's timer slack does not lower): a
    // long wait wakes earlier by a little more than that and then waits again
    // for what is left, so that the wake before the last stretch is on time.
    const Nanoseconds left = std::max<Nanoseconds>(*wait.deadline - monotonicNowNs(), 0);
    watch.wakeAtNs = *wait.deadline - wakeEarlyNs - left / 256;
  }
  platform.watchIo(watch, [&platform, &link, deadline = wait.deadline](short revents) {
    if (revents == 0 && deadline) {
      if (*deadline - monotonicNowNs() > 2 * wakeEarlyNs) {
        watchLink(platform, link);  // woke for the first part of a long wait
        return;
      }
      sleepUntil(*deadline);  // the last stretch, to the microsecond
    }
    link.advance(revents);
    watchLink(platform, link);
  });
}

const ActionOutcome& runOnLink(Platform& platform, BoardLink& link, LinkAction action,
                               OnTermination onTermination,
                               const std::function<void()>& afterEachWait) {
  link.start(std::move(action));
  watchLink(platform, link);
  while (link.busy()) {
    if (onTermination == OnTermination::GiveUpConnect && platform.terminationRequested()) {
      link.stop();
      watchLink(platform, link);
      if (!link.busy()) {
        break;
      }
    }
    platform.waitDuringAction();
    if (afterEachWait) {
      afterEachWait();
    }
  }
  return link.outcome();
}

}  // namespace tastomat
