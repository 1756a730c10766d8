// SPDX-License-Identifier: MIT
// IoWatcher: the board link's socket and deadline as a socket notifier and a precise timer.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace tastomat {

// One watch at a time, served by whatever runs Qt's event loop: a wait for an
// event, the wait during an action, a message box's own loop.
class IoWatcher {
 public:
  IoWatcher();
  IoWatcher(const IoWatcher&) = delete;
  IoWatcher& operator=(const IoWatcher&) = delete;
  ~IoWatcher();

  void watch(const IoWatch& watch, std::function<void(short revents)> onReady);
  void clear();

 private:
  void fire(short revents);

  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer timer_;
  std::function<void(short)> onReady_;
};

}  // namespace tastomat
