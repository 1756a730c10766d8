// SPDX-License-Identifier: MIT
// The Qt platform's waiting: one event per wait, and what blocking board waits do meanwhile.
#pragma once

#include <QTimer>

#include "platform/event_queue.h"
#include "platform/platform.h"

namespace tastomat {

// The events Qt's signals report, handed over one per wait.
class EventLoop {
 public:
  EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Queues the event from the window; a wait in progress then returns it.
  void push(WindowId window, const Event& event);
  // The oldest queued event; waits for one at most timeoutMs, processing
  // every Qt event meanwhile. EventKind::None when none came in time.
  Event wait(int timeoutMs);

  void dropWindow(WindowId window) { queue_.dropWindow(window); }
  void dropTick(WindowId window, int timerId) { queue_.dropTick(window, timerId); }
  std::vector<RemoteCall> takeCalls() { return queue_.takeCalls(); }
  // While an action runs: handles what comes next (the io watch, paint,
  // input, timers); the signals of input queue their events in order.
  void waitDuringAction();

  void clear() { queue_.clear(); }
  bool holdsCloseRequest() const { return queue_.holdsCloseRequest(); }
  std::uint64_t lastSerial() const { return queue_.lastSerial(); }

 private:
  EventQueue queue_;
  QTimer waitTimer_;  // ends a wait that saw no event
  bool timedOut_ = false;
};

}  // namespace tastomat
