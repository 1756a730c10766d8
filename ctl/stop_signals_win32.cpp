// SPDX-License-Identifier: MIT
// The companion command's stops on Windows: Ctrl+C, Ctrl+Break, the console closed, logoff and
// shutdown, through SetConsoleCtrlHandler: at once while nothing is held, noted while it is.
#include <windows.h>

#include <atomic>

#include "ctl/password_input.h"
#include "ctl/stop_signals.h"

namespace tastomat {
namespace {

std::atomic<bool> driving{false};
std::atomic<int> stops{0};  // counted up to two
// Set while the command does not drive the board: a handler that must not
// return before the run has let go of the board waits for it.
HANDLE notDriving = nullptr;

// The exit codes a POSIX shell gives the same stops: Ctrl+C and Ctrl+Break as
// SIGINT (130), the console closed as SIGHUP (129), logoff and shutdown as
// SIGTERM (143).
int exitCodeOf(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
      return 129;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return 143;
    default:
      return 130;
  }
}

// Runs on a thread of its own, which the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!driving) {
    restoreTerminal();
    ExitProcess(static_cast<UINT>(exitCodeOf(event)));
  }
  const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
  // A close, logoff or shutdown leaves no time for the press in progress (the
  // system ends the process a few seconds later): it counts as two stops.
  int now = stops.load();
  while (now < 2 && !stops.compare_exchange_weak(now, closing ? 2 : now + 1)) {
  }
  if (!closing) {
    return TRUE;  // the run goes on as the stops say
  }
  // The process ends once the handler returns: not before the run has let go
  // of the board.
  WaitForSingleObject(notDriving, INFINITE);
  ExitProcess(static_cast<UINT>(exitCodeOf(event)));
}

}  // namespace

void catchStopSignals() {
  notDriving = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void setDrivingBoard(bool drivingNow) {
  driving = drivingNow;
  if (notDriving != nullptr) {
    if (drivingNow) {
      ResetEvent(notDriving);
    } else {
      SetEvent(notDriving);
    }
  }
}

bool stopSignalled() {
  return stops >= 1;
}

bool secondStopSignalled() {
  return stops >= 2;
}

}  // namespace tastomat
