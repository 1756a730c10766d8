// SPDX-License-Identifier: MIT
// The platform's event FIFO (plain C++, shared by the backends): one event per wait, due ticks
// of a timer coalesced.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/platform.h"

namespace tastomat {

class EventQueue {
 public:
  // Appends the event from the given window. A tick of a timer that already has
  // a tick waiting is dropped: due ticks do not pile up.
  void push(WindowId window, const Event& event);
  bool empty() const { return entries_.empty(); }
  // The oldest event; EventKind::None when the queue is empty.
  Event pop();
  // Drops what a closed window left behind.
  void dropWindow(WindowId window);
  // Drops the waiting tick of a removed timer.
  void dropTick(WindowId window, int timerId);
  // Takes every call out of the queue, in order.
  std::vector<RemoteCall> takeCalls();
  void clear() { entries_.clear(); }
  bool holdsCloseRequest() const;
  // Every event queued gets the next serial.
  std::uint64_t lastSerial() const { return lastSerial_; }

 private:
  struct Entry {
    WindowId window = noWindow;
    Event event;
  };
  std::deque<Entry> entries_;
  std::uint64_t lastSerial_ = 0;
};

}  // namespace tastomat
