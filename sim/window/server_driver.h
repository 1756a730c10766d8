// SPDX-License-Identifier: MIT
// Runs boardsim's server under Qt's event loop: its poll set as socket notifiers, its wake-up as a
// timer.
#pragma once

#include "sim/server.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <string>
#include <vector>

namespace tastomat::sim {

// The server's own loop waits in ppoll; here Qt waits instead. After every
// step the notifiers follow the server's poll set and the timer its next
// due reply or control-file check, so the log and the timing stay the same.
class ServerDriver : public QObject {
  Q_OBJECT
 public:
  explicit ServerDriver(BoardServer& server, QObject* parent = nullptr);

  void start();
  // Steps now: after the server was changed from outside a step (a window
  // request may close a socket that a notifier still watches).
  void wake() { step(); }
  // Ends the server once (client hung up, "#exit reason" logged).
  void stop(const std::string& reason);

 signals:
  void stepped();   // the server may have changed: refresh the view
  void finished();  // the server has stopped

 private:
  void step();
  void onReady();
  void watch(const std::vector<pollfd>& fds);

  BoardServer& server_;
  QTimer timer_;
  std::vector<pollfd> watched_;
  std::vector<QSocketNotifier*> notifiers_;
  bool done_ = false;
};

}  // namespace tastomat::sim
