// SPDX-License-Identifier: MIT
// PanelSettings: the one record of built-in values, read by the panel, the flow and the link.
#pragma once

#include <array>
#include <string>

#include "build_config.h"
#include "platform/controls.h"

namespace tastomat {

// Every value is a constant of the program, and these initialisers are the
// only place that names it. Nothing changes a record after the settings step.
struct PanelSettings {
  std::string titleWord = "DEMO-Tastomat";
  std::string versionText = "V1.4";
  // The board's endpoint is the one this build was made for.
  std::string boardAddress = build::boardAddress;
  int boardPort = build::boardPort;
  int pressDurationMin = 250;
  int pressDurationMax = 5000;
  // A quarter of the maximum, not the middle of the range.
  int pressDurationInitial = pressDurationMax / 4;
  int replyDelayMs = 0;
  int pollIntervalMin = 1;
  int pollIntervalMax = 120;
  int pollIntervalInitial = 60;
  int autoPollInitial = 0;
  bool clickSoundEnabled = true;
  // 0.0048828 as the board's makers give it, not 5/1024.
  std::array<double, 4> adcFactor{0.0048828, 0.0048828, 0.0048828, 0.0048828};
  std::array<int, 4> roundingScale{1000, 1000, 1000, 1000};
  std::array<int, 4> shownChars{4, 4, 4, 4};
  Rgb colourClosed = red;
  Rgb colourOther = blue;
  // A silent board or a dropped packet must not freeze the panel for good.
  int replyTimeoutMs = 3000;
  int connectTimeoutMs = 5000;
};

}  // namespace tastomat
