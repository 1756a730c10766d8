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
std::atomic<bool> stopped{false};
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
  stopped = true;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    return TRUE;  // the run goes on to the end of the press in progress
  }
  // After a close, logoff or shutdown the system ends the process once the
  // handler returns (or after its own time-out of a few seconds): until
  // then the run ends the press in progress and lets go of the key.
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
  return stopped;
}

}  // namespace tastomat
