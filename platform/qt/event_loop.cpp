// SPDX-License-Identifier: MIT
// The Qt platform's waiting: one event per wait, and the wait hook of blocking board waits.
#include "platform/qt/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include "board/wait_hook.h"

namespace tastomat {
namespace {

// Set by the wait hook, so the next wait wakes Qt's dispatcher: input held
// back during a blocking wait is otherwise handed over only when Qt's loop
// happens to wake for something else.
bool blockingWaitRan = false;

// The wait hook: paint, queue timer ticks and close requests; clicks and keys
// stay held in Qt's queue until the program waits for events again.
void processAllButInput() {
  if (QCoreApplication::instance() == nullptr) {
    return;
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  blockingWaitRan = true;
}

void wakeDispatcher() {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    dispatcher->wakeUp();
  }
}

}  // namespace

EventLoop::EventLoop() {
  waitTimer_.setSingleShot(true);
  waitTimer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&waitTimer_, &QTimer::timeout, [this] {
    if (waitingLoop_ != nullptr) {
      waitingLoop_->quit();
    }
  });
}

void EventLoop::push(WindowId window, const Event& event) {
  queue_.push(window, event);
  if (waitingLoop_ != nullptr) {
    waitingLoop_->quit();
  }
}

Event EventLoop::wait(int timeoutMs) {
  if (blockingWaitRan) {
    blockingWaitRan = false;
    wakeDispatcher();
  }
  if (queue_.empty() && timeoutMs <= 0) {
    QCoreApplication::processEvents();
  } else if (queue_.empty()) {
    QEventLoop loop;
    waitTimer_.start(timeoutMs);
    waitingLoop_ = &loop;
    loop.exec();
    waitingLoop_ = nullptr;
    waitTimer_.stop();
  }
  return queue_.pop();
}

void handOverHeldInput() {
  wakeDispatcher();
  QCoreApplication::processEvents();
}

void installWaitHook() {
  setWaitHook(processAllButInput);
}

void removeWaitHook() {
  if (waitHook() == processAllButInput) {
    setWaitHook(nullptr);
  }
}

}  // namespace tastomat
