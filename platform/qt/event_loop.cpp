// SPDX-License-Identifier: MIT
// The Qt platform's waiting: one event per wait, and what blocking board waits do meanwhile.
#include "platform/qt/event_loop.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace tastomat {

EventLoop::EventLoop() {
  waitTimer_.setSingleShot(true);
  waitTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&waitTimer_, &QTimer::timeout, [this] { timedOut_ = true; });
}

void EventLoop::push(WindowId window, const Event& event) {
  queue_.push(window, event);
}

// The main loop waits once a second while idle, so a wait costs what the
// thread's one wake-up costs and no more: no event loop object per wait and no
// wake-up of the dispatcher by itself (a QEventLoop's quit writes to the
// dispatcher's wake-up pipe, which the next wait then polls and reads). Qt's
// dispatcher returns after each batch of events it delivered; every event the
// program waits for is queued by a signal delivered in it.
Event EventLoop::wait(int timeoutMs) {
  if (queue_.empty() && timeoutMs <= 0) {
    QCoreApplication::processEvents();
  } else if (queue_.empty()) {
    timedOut_ = false;
    waitTimer_.start(timeoutMs);
    while (queue_.empty() && !timedOut_) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    waitTimer_.stop();
  }
  return queue_.pop();
}

void EventLoop::waitDuringAction() {
  if (QCoreApplication::instance() == nullptr) {
    return;
  }
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace tastomat
