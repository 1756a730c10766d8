// SPDX-License-Identifier: MIT
// The companion command's words and options: what it is asked to do, or why not.
#pragma once

#include <string>
#include <vector>

#include "panel/board_request.h"
#include "panel/panel_settings.h"

namespace tastomat {

struct CompanionOptions {
  enum class Mode {
    Run,      // carry out request
    Help,     // print the help, exit 0
    Version,  // print the version, exit 0
    Usage,    // called wrongly: problem says how, exit 2
  };
  Mode mode = Mode::Usage;
  BoardRequest request;
  bool json = false;  // the readings as one JSON line
  std::string problem;
};

// The arguments after the program's name. Options may stand anywhere
// (getopt_long's order); a press duration outside the slider's range of the
// settings, a device outside 1..8, a remote control other than 1, 2 or "all",
// a missing or extra word, or --json with anything but "inputs" is a usage
// error.
CompanionOptions parseCompanionOptions(const std::vector<std::string>& args,
                                       const PanelSettings& settings);

// The help: commands, options, exit codes.
std::string companionHelp(const PanelSettings& settings);

}  // namespace tastomat
