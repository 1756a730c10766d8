// SPDX-License-Identifier: MIT
// The Qt platform's waiting: one event per wait, and what blocking board waits do meanwhile.
#pragma once

#include <QTimer>

#include "platform/platform.h"
#include "platform/qt/event_queue.h"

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
  // During a blocking board wait: paint, queue timer ticks and close
  // requests; clicks and keys stay held in Qt's queue.
  void pumpDuringWait();

  void clear() { queue_.clear(); }
  bool holdsCloseRequest() const { return queue_.holdsCloseRequest(); }
  std::uint64_t lastSerial() const { return queue_.lastSerial(); }

 private:
  EventQueue queue_;
  QTimer waitTimer_;  // ends a wait that saw no event
  bool timedOut_ = false;
  // Set by a blocking wait, so the next wait wakes Qt's dispatcher: input held
  // back meanwhile is otherwise handed over only when Qt's loop happens to
  // wake for something else.
  bool blockingWaitRan_ = false;
};

// Hands over input that Qt holds back since a blocking wait, now: a control
// that is still disabled drops the clicks made on it, and the clicks on other
// controls reach the queue in their order.
void handOverHeldInput();

}  // namespace tastomat
