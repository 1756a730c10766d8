// SPDX-License-Identifier: MIT
// PanelState: what the main loop derives from the main window's controls.
#pragma once

#include <optional>

namespace tastomat {

inline constexpr int pollTimerId = 1;

struct PanelState {
  int pollIntervalS = 0;
  int armedIntervalS = 0;
  int pressDurationMs = 0;
  // What the press duration's label shows, once the loop has written it.
  std::optional<int> shownPressDurationMs;
};

}  // namespace tastomat
