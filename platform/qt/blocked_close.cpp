// SPDX-License-Identifier: MIT
// BlockedCloseCatcher: looks at window-system events before Qt drops a blocked window's close.
#include "platform/qt/blocked_close.h"

#include <qpa/qwindowsysteminterface_p.h>
#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace tastomat {

class BlockedCloseCatcher::Handler final : public QWindowSystemEventHandler {
 public:
  explicit Handler(std::function<bool(QWindow*)> onClose) : onClose_(std::move(onClose)) {}

  // Only close events can be taken over; every other event, and any close the callback declines,
  // goes on to Qt's default dispatch.
  bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event) override {
    if (event->type == QWindowSystemInterfacePrivate::Close) {
      auto* close = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(event);
      QWindow* window = close->window.data();
      const QWidget* modal = QApplication::activeModalWidget();
      // Blocked means a modal widget is active, the closing window still exists, and it is not
      // that modal's own window. With no modal up, the close goes the usual way.
      const bool blocked = window != nullptr && modal != nullptr && modal->windowHandle() != window;
      // Returning true marks the event as handled, so Qt's own handling never sees this close.
      if (blocked && onClose_(window)) {
        return true;
      }
    }
    return QWindowSystemEventHandler::sendEvent(event);
  }

 private:
  std::function<bool(QWindow*)> onClose_;
};

BlockedCloseCatcher::BlockedCloseCatcher(std::function<bool(QWindow*)> onClose)
    : handler_(new Handler(std::move(onClose))) {
  QWindowSystemInterfacePrivate::installWindowSystemEventHandler(handler_);
}

BlockedCloseCatcher::~BlockedCloseCatcher() {
  // The handler is removed before it is deleted, so Qt never calls a freed handler.
  QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(handler_);
  delete handler_;
}

}  // namespace tastomat
