// SPDX-License-Identifier: MIT
// The main window's controls as data, and buildControls that creates them.
#pragma once

#include <array>
#include <vector>

#include "panel/panel_settings.h"
#include "platform/platform.h"

namespace tastomat {

// The ControlIds other parts of the program read or write.
namespace controlId {
inline constexpr int queryButton = 89;
inline constexpr int logo = 90;
inline constexpr int pressDurationSlider = 91;
inline constexpr int homePageButton = 92;
inline constexpr int autoQueryCheck = 93;
inline constexpr int pollIntervalSpin = 94;
inline constexpr int pressDurationMinText = 44;
inline constexpr int pressDurationMaxText = 45;
inline constexpr int pressDurationText = 46;
// The input rows 1 to 4: the analog values and the digital states.
inline constexpr std::array<int, 4> analogValues{36, 37, 38, 39};
inline constexpr std::array<int, 4> digitalStates{28, 29, 30, 31};
}  // namespace controlId

// Every control of the main window, in creation order.
std::vector<ControlSpec> mainWindowControls(const PanelSettings& settings, int logoImageNumber);

// Adds every control to the window in creation order; the slider's position is
// set to pressDurationInitial right after the press-duration texts 44-46.
void buildControls(Platform& platform, WindowId window, const PanelSettings& settings,
                   int logoImageNumber);

}  // namespace tastomat
