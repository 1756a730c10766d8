// SPDX-License-Identifier: MIT
// IoWatcher: the board link's socket and deadline as a socket notifier and a precise timer.
#include "platform/qt/io_watch.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tastomat {

IoWatcher::IoWatcher() {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // coarse timers may fire 5 % early
  QObject::connect(&timer_, &QTimer::timeout, [this] { fire(0); });
}

IoWatcher::~IoWatcher() {
  clear();
}

void IoWatcher::clear() {
  timer_.stop();
  if (notifier_) {
    // It may be the notifier whose signal runs right now: it goes once Qt is
    // done with it, and says nothing more meanwhile.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  onReady_ = {};
}

void IoWatcher::watch(const IoWatch& watch, std::function<void(short revents)> onReady) {
  clear();
  if (watch.fd < 0 && !watch.wakeAtNs) {
    return;
  }
  onReady_ = std::move(onReady);
  if (watch.fd >= 0) {
    const auto type = watch.forWriting ? QSocketNotifier::Write : QSocketNotifier::Read;
    const short revents = watch.forWriting ? POLLOUT : POLLIN;
    notifier_ = std::make_unique<QSocketNotifier>(watch.fd, type);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                     [this, revents] { fire(revents); });
  }
  if (watch.wakeAtNs) {
    const std::int64_t leftNs = *watch.wakeAtNs - monotonicNowNs();
    timer_.start(static_cast<int>(std::clamp<std::int64_t>(leftNs / nsPerMs, 0, 86'400'000)));
  }
}

void IoWatcher::fire(short revents) {
  std::function<void(short)> onReady = std::move(onReady_);
  clear();
  if (onReady) {
    onReady(revents);
  }
}

}  // namespace tastomat
