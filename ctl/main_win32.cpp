// SPDX-License-Identifier: MIT
// Entry point of tastomat-ctl.exe: one action at the board for scripts and scheduled tasks, with
// Windows' console (UTF-16 arguments, UTF-8 output, Ctrl+C through the console's handler).
#include <windows.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ctl/companion.h"
#include "ctl/console_stream_win32.h"
#include "ctl/password_input.h"
#include "ctl/stop_signals.h"
#include "platform/win32/system_text.h"

int wmain(int argc, wchar_t* argv[]) {
  using namespace tastomat;
  catchStopSignals();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(narrow(argv[i]));
  }
  Utf8ConsoleBuf outBuffer(GetStdHandle(STD_OUTPUT_HANDLE));
  Utf8ConsoleBuf errBuffer(GetStdHandle(STD_ERROR_HANDLE));
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  CompanionIo io{out, err, [] { return readPassword(_fileno(stdin), _fileno(stderr)); }};
  return runCompanionProgram(args, io);
}
