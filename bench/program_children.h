// SPDX-License-Identifier: MIT
// Runs of the real program as child processes, each against its own boardsim.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/program_run.h"
#include "tests/support/boardsim_process.h"

namespace tastomat::bench {

// What boardsim reports as the board's inputs in every run.
extern const std::vector<std::string> boardInputs;

// Time a run may take beyond what its script needs before it counts as hung.
inline constexpr std::chrono::seconds runSlack{120};

struct ProgramChild {
  std::unique_ptr<BoardsimProcess> sim;
  pid_t pid = -1;
  std::string out;
  std::string err;
};

struct ProgramResult {
  std::map<std::string, std::vector<double>> figures;
  std::vector<SimLogEntry> commands;
  std::vector<std::string> notes;  // "note <text>" lines, shown under the table
  bool ok = false;

  // The samples of one figure; none if the run did not print it.
  std::vector<double> figure(const std::string& name) const;
};

// Starts `tastomat_bench program` with the script against a new boardsim.
ProgramChild startProgram(ProgramScript script);
// Waits for the run (at most timeout), collects its figures and boardsim's
// commands, and notes a problem for anything unexpected.
ProgramResult finishProgram(ProgramChild& child, std::chrono::milliseconds timeout);
// Both, for a run that is expected to take about `expected`.
ProgramResult runProgram(const ProgramScript& script, std::chrono::milliseconds expected);

// The tastomat executable of this build, idle on a private X display with a
// window manager, logged in through xdotool, with the idle reference beside it
// (bench/idle_x11.py): `runs` runs one after another, each measured over
// `firstS` seconds right after login and over `seconds` from `settleS` seconds
// after login on. Figures idle_main_cpu_ms_per_s, idle_main_wakeups_per_s,
// idle_cpu_pct, idle_reference_cpu_ms_per_s, idle_first_main_cpu_ms_per_s,
// idle_first_reference_cpu_ms_per_s and idle_wall_s, one per run.
struct ShippedIdle {
  int runs;
  int settleS;
  int seconds;
  int firstS;
};
ProgramResult runShippedIdle(const ShippedIdle& plan);

// The tastomat executable of this build while the board is away
// (bench/board_away.py): behind its "board not found" box with nothing
// listening, then in its main window with the board unplugged after start,
// each measured over `seconds`; then `releaseSamples` keys held when the plug
// was pulled, let go once it is back. Figures nob_* and gone_* (cpu_ms_per_s,
// wakeups_per_s, log_lines_per_min, seconds), release_channel_s and
// release_row_s (one per sample), and the link's log lines as notes.
struct BoardAway {
  int seconds;
  int releaseSamples;
};
ProgramResult runBoardAway(const BoardAway& plan);

// tastomat-ctl of this build (bench/companion.py): `samples` runs of
// `tastomat-ctl on 6 --press-ms 250` alone without a session bus, as many alone
// on a private one, and as many through the tastomat executable running on
// that bus on a private X display, taking turns with as many xdotool clicks on
// the panel's "Device 06" EIN. Figures ctl_nobus_first_ms, ctl_bus_first_ms,
// ctl_panel_first_ms, click_first_ms and click_tool_ms, one per sample.
struct Companion {
  int samples;
};
ProgramResult runCompanion(const Companion& plan);

}  // namespace tastomat::bench
