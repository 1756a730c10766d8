// SPDX-License-Identifier: MIT
// The companion command's termination signals: at once while nothing is held, noted while it is.
#include "ctl/stop_signals.h"

#include <unistd.h>

#include <csignal>

#include "ctl/password_input.h"

namespace tastomat {
namespace {

volatile std::sig_atomic_t driving = 0;
volatile std::sig_atomic_t stops = 0;  // counted up to two

void onStop(int signal) {
  if (driving == 0) {
    restoreTerminal();
    _exit(128 + signal);
  }
  if (stops < 2) {
    stops = stops + 1;
  }
}

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a poll() on the board ends and looks
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
}

void setDrivingBoard(bool drivingNow) {
  driving = drivingNow ? 1 : 0;
}

bool stopSignalled() {
  return stops >= 1;
}

bool secondStopSignalled() {
  return stops >= 2;
}

}  // namespace tastomat
