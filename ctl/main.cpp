// SPDX-License-Identifier: MIT
// Entry point of tastomat-ctl: one action at the board for scripts, cron and timers.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "board/board_lock.h"
#include "ctl/companion.h"
#include "ctl/password_input.h"
#include "ctl/stop_signals.h"

int main(int argc, char* argv[]) {
  using namespace tastomat;
  catchStopSignals();
  // A cron job gets no XDG_RUNTIME_DIR. The user's own runtime directory holds
  // the session bus's socket (where the bus library looks when no address is
  // given) and the panel's lock: with it, the job reaches a running panel.
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string runtime = runtimeDirectory();
    if (runtime.rfind("/run/user/", 0) == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
    }
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  CompanionIo io{std::cout, std::cerr, [] { return readPassword(STDIN_FILENO, STDERR_FILENO); }};
  return runCompanionProgram(args, io);
}
