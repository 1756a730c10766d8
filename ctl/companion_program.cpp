// SPDX-License-Identifier: MIT
// tastomat-ctl's run on this system, shared by the POSIX and the Windows entry point.
#include <memory>

#include "ctl/companion.h"
#include "ctl/stop_signals.h"
#include "panel/panel_settings.h"
#include "platform/bus_turn.h"

namespace tastomat {

int runCompanionProgram(const std::vector<std::string>& args, CompanionIo& io) {
  const std::unique_ptr<BusTurn> bus = makeBusTurn();
  CompanionSeams seams{*bus};
  seams.stopRequested = stopSignalled;
  seams.giveUpRequested = secondStopSignalled;
  seams.drivingBoard = setDrivingBoard;
  return runCompanion(args, PanelSettings{}, io, seams);
}

}  // namespace tastomat
