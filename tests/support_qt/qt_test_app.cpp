// SPDX-License-Identifier: MIT
// Shared fixture for window tests: one offscreen QApplication per test process,
// and input posted to Qt's queue, to arrive when the event loop next runs.
#include "tests/support_qt/qt_test_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace tastomat {

namespace {

std::unique_ptr<QApplication> app;

// The application must go before the end of main: destroyed among the static
// objects it would outlive Qt's own and crash.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { app.reset(); }
};

}  // namespace

void ensureQtApplication() {
  if (app) {
    return;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    static char folder[] = "/tmp/tastomat-xdg-XXXXXX";
    if (mkdtemp(folder) != nullptr) {  // mkdtemp makes it 0700, as Qt wants
      setenv("XDG_RUNTIME_DIR", folder, 1);
    }
  }
  static int argc = 1;
  static char name[] = "tastomat-tests";
  static char* argv[] = {name, nullptr};
  app = std::make_unique<QApplication>(argc, argv);
  ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);  // gtest owns it
}

// Posted events go through QApplication::notify as the window system's do, so
// the application's event filters (a message box holding input back) see them,
// and a disabled button ignores them.
void queueClick(QWidget* widget) {
  const QPointF local = widget->rect().center();
  const QPointF global = widget->mapToGlobal(local);
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                              Qt::NoButton, Qt::NoModifier));
}

void queueCloseRequest(QWidget* window) {
  QCoreApplication::postEvent(window->window(), new QCloseEvent);
}

QMessageBox* shownMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      return box;
    }
  }
  return nullptr;
}

void acceptNextMessageBox(int delayMs) {
  QTimer::singleShot(delayMs, [] {
    if (QMessageBox* box = shownMessageBox()) {
      box->button(QMessageBox::Ok)->click();
    } else {
      acceptNextMessageBox(10);
    }
  });
}

}  // namespace tastomat
