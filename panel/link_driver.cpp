// SPDX-License-Identifier: MIT
// The board link driven by the platform's waits.
#include "panel/link_driver.h"

#include <poll.h>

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
    watch.wakeAtNs = *wait.deadline - wakeEarlyNs;
  }
  platform.watchIo(watch, [&platform, &link, deadline = wait.deadline](short revents) {
    if (revents == 0 && deadline) {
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
