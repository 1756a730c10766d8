// SPDX-License-Identifier: MIT
// The platform's event FIFO: one event per wait, due ticks of a timer coalesced.
#include "platform/event_queue.h"

#include <algorithm>
#include <utility>

namespace tastomat {
namespace {

bool isTickOf(const Event& event, int timerId) {
  return event.kind == EventKind::TimerTick && event.timerId == timerId;
}

}  // namespace

// A tick is dropped only while the same window's tick of that timer still waits; once popped, the
// next tick queues again. A dropped tick takes no serial.
void EventQueue::push(WindowId window, const Event& event) {
  if (event.kind == EventKind::TimerTick) {
    const bool waiting = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.window == window && isTickOf(e.event, event.timerId);
    });
    if (waiting) {
      return;
    }
  }
  Entry entry{window, event};
  // Serials start at 1, so 0 still marks an event that did not come from the queue; the event the
  // caller passed keeps its own serial.
  entry.event.serial = ++lastSerial_;
  entries_.push_back(entry);
}

bool EventQueue::holdsCloseRequest() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.event.kind == EventKind::CloseRequest; });
}

Event EventQueue::pop() {
  if (entries_.empty()) {
    // A default Event: kind None, serial 0.
    return {};
  }
  Event event = std::move(entries_.front().event);
  entries_.pop_front();
  return event;
}

void EventQueue::dropWindow(WindowId window) {
  std::erase_if(entries_, [&](const Entry& e) { return e.window == window; });
}

// Calls leave in queue order; every other event stays where it was, in its order.
std::vector<RemoteCall> EventQueue::takeCalls() {
  std::vector<RemoteCall> calls;
  for (const Entry& e : entries_) {
    if (e.event.kind == EventKind::Call) {
      calls.push_back(e.event.call);
    }
  }
  std::erase_if(entries_, [](const Entry& e) { return e.event.kind == EventKind::Call; });
  return calls;
}

void EventQueue::dropTick(WindowId window, int timerId) {
  std::erase_if(entries_,
                [&](const Entry& e) { return e.window == window && isTickOf(e.event, timerId); });
}

}  // namespace tastomat
