// SPDX-License-Identifier: MIT
// boardsim: a stand-in AVR-NET-IO board on loopback, for tests and the demo.
#include "sim/options.h"
#include "sim/server.h"
#ifdef TASTOMAT_SIM_WINDOW
#include "sim/window/run_window.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace tastomat::sim;
  // The program name in argv[0] is left out of the options.
  const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (commandLine.helpWanted) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "boardsim: %s (boardsim --help lists the options)\n",
                 commandLine.error.c_str());
    // Exit code 2 means bad usage, 1 means the server could not start, and otherwise run() gives
    // the code.
    return 2;
  }
  if (commandLine.options.window) {
#ifdef TASTOMAT_SIM_WINDOW
    // Window mode returns here, before any stop signal is installed or any server is made.
    return runBoardWindow(commandLine.options, argc, argv);
#else
    std::fputs("boardsim: this build has no window (it was built without Qt)\n", stderr);
    return 2;
#endif
  }
  // The stop signals are installed before the server is made and started.
  BoardServer::installStopSignals();
  BoardServer server(commandLine.options);
  if (const std::string error = server.start(); !error.empty()) {
    std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    return 1;
  }
  return server.run();
}
