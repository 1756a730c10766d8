// SPDX-License-Identifier: MIT
// LinkWatch: one message per outage for automatic queries, every time for the user's actions.
#include "panel/link_watch.h"

#include <algorithm>

namespace tastomat {

void LinkWatch::userActionFailed(Platform& platform) {
  told_ = true;
  platform.messageBox(linkTexts::problemTitle, linkTexts::linkLost);
}

void LinkWatch::automaticQueryFailed(Platform& platform, Clock::time_point now) {
  retryMs_ = retryMs_ == 0 ? firstRetryMs : std::min(retryMs_ * 2, longestRetryMs);
  nextTry_ = now + std::chrono::milliseconds(retryMs_);
  if (!told_) {
    told_ = true;
    platform.messageBox(linkTexts::problemTitle, linkTexts::linkLost);
  }
}

bool LinkWatch::automaticQueryMayTry(Clock::time_point now) const {
  return retryMs_ == 0 || now >= nextTry_;
}

void LinkWatch::boardAnswered() {
  told_ = false;
  retryMs_ = 0;
}

}  // namespace tastomat
