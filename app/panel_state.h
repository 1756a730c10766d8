// SPDX-License-Identifier: MIT
// PanelState: what the main loop derives from the main window's controls.
#pragma once

namespace tastomat {

inline constexpr int pollTimerId = 1;

struct PanelState {
  int pollIntervalS = 0;
  int armedIntervalS = 0;
  int pressDurationMs = 0;
};

}  // namespace tastomat
