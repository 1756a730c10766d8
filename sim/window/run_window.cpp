// SPDX-License-Identifier: MIT
// boardsim --window: the server under Qt's event loop, with the board's window.
#include "sim/window/run_window.h"

#include "sim/server.h"
#include "sim/window/board_window.h"
#include "sim/window/placement.h"
#include "sim/window/server_driver.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

namespace tastomat::sim {

namespace {

// Qt's own warnings carry boardsim's prefix too, apart from the panel's lines
// in a shared terminal.
void prefixedMessage(QtMsgType type, const QMessageLogContext& /*context*/,
                     const QString& message) {
  std::fprintf(stderr, "boardsim: %s\n", qPrintable(message));
  if (type == QtFatalMsg) {
    std::abort();
  }
}

}  // namespace

int runBoardWindow(const SimOptions& options, int argc, char** argv) {
  qInstallMessageHandler(prefixedMessage);
  QApplication app(argc, argv);
  BoardServer::installStopSignalsUnblocked();
  BoardServer server(options);
  BoardWindow window(server);  // before start(): it sees the first log lines too
  if (const std::string error = server.start(); !error.empty()) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return 1;
  }
  ServerDriver driver(server);
  QObject::connect(&driver, &ServerDriver::stepped, &window, &BoardWindow::refresh);
  QObject::connect(&window, &BoardWindow::requested, &driver, &ServerDriver::wake);
  // Queued: the server may stop in its very first step, before exec() runs.
  QObject::connect(&driver, &ServerDriver::finished, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  QObject::connect(&window, &BoardWindow::closing, &driver,
                   [&driver] { driver.stop("window-closed"); });
  window.refresh();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window.setGeometry(besidePanel(screen->availableGeometry(), window.sizeHint()));
  }
  window.show();
  driver.start();
  QApplication::exec();
  driver.stop("window-closed");
  return 0;
}

}  // namespace tastomat::sim
