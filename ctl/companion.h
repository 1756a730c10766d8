// SPDX-License-Identifier: MIT
// The companion command's run: its arguments, the password, its turn at the board, the action
// (on a link of its own, or as a call to the panel), what it prints and its exit code.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board/link_cause.h"
#include "board/socket_ops.h"
#include "panel/panel_settings.h"
#include "platform/bus_turn.h"

namespace tastomat {

// Where the run reads and writes: the readings (and the help) go to out, every
// message to err.
struct CompanionIo {
  std::ostream& out;
  std::ostream& err;
  // The password as entered; none when nothing could be read.
  std::function<std::optional<std::string>()> readPassword;
};

struct CompanionSeams {
  BusTurn& bus;
  SocketOps& socketOps = systemSocketOps();
  // A stop asked for (Ctrl+C, SIGTERM): no further press starts, a connect
  // in flight is given up.
  std::function<bool()> stopRequested = [] { return false; };
  // Asked once more: the press in progress is given up too, and a key that
  // may be down gets one bounded try to let go of it before the run ends.
  std::function<bool()> giveUpRequested = [] { return false; };
  // True while the command drives the board itself: a stop then waits for
  // the press in progress; before and after, it may end the process at once.
  std::function<void(bool)> drivingBoard = [](bool) {};
  // Sees everything the board link reports (a test's).
  LinkObserver* watcher = nullptr;
  // How often the lock is looked at again while another program holds it.
  int lockPollMs = 100;
};

// The whole run; returns the exit code (ExitCode's numbers).
int runCompanion(const std::vector<std::string>& args, const PanelSettings& settings,
                 CompanionIo& io, CompanionSeams& seams);

// The program's run on this system (its main's, on every platform): the turn
// at the session's name, the stop requests of ctl/stop_signals.h, and the
// built-in values, which are PanelSettings' own initialisers as in the panel.
int runCompanionProgram(const std::vector<std::string>& args, CompanionIo& io);

// The panel's message text for a terminal: its line starts (CR) become line
// breaks, each line trimmed, empty ones dropped.
std::string terminalText(std::string_view panelText);

}  // namespace tastomat
