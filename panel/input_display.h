// SPDX-License-Identifier: MIT
// The input displays: readings from the board turned into texts and colours.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "board/input_query.h"
#include "panel/layout.h"
#include "panel/panel_settings.h"
#include "platform/controls.h"

namespace tastomat {

// ControlIds of the input displays (rows 1..4), as laid out.
inline constexpr std::array<int, 4> analogValueIds = controlId::analogValues;
inline constexpr std::array<int, 4> digitalStateIds = controlId::digitalStates;

inline constexpr const char* noAnalogReading = "--.--";
inline constexpr const char* noDigitalReading = "---";

// The texts the displays maintain; each row starts with its no-reading text.
struct InputDisplay {
  std::array<std::string, 4> analogValue{noAnalogReading, noAnalogReading, noAnalogReading,
                                         noAnalogReading};
  std::array<std::string, 4> digitalState{noDigitalReading, noDigitalReading, noDigitalReading,
                                          noDigitalReading};
  std::array<std::string, 4> openText{"OFFEN", "OFFEN", "OFFEN", "OFFEN"};
  std::array<std::string, 4> closedText{"GESCHLOSSEN", "GESCHLOSSEN", "GESCHLOSSEN", "GESCHLOSSEN"};
};

// Text shown for one analog reply: CR/LF removed, the longest decimal prefix
// after leading blanks and an optional sign (no hex, inf or nan; "." only,
// whatever the locale), scaled, rounded half away from zero, ten decimals, cut
// to shownChars (none when <= 0), "." -> ",". Any bytes are safe (NUL, > 127).
// A roundingScale of 0 means no rounding (rather than 0/0).
std::string analogText(std::string_view replyText, double adcFactor, int roundingScale,
                       int shownChars);

// New state text for one digital reply: first char '1' -> open, '2'..'9' ->
// current, anything else (also empty) -> closed.
std::string digitalStateFor(std::string_view replyText, const std::string& currentState,
                            const std::string& openText, const std::string& closedText);

// The display's texts after one query's readings, by the reply rules below;
// nothing is shown.
void takeReadings(const InputReadings& readings, InputDisplay& display,
                  const PanelSettings& settings);

// Shows one query's readings. An input with a reading follows the reply rules
// (all analog values blue; a digital state red when closed, else blue). An
// input without one shows its text from before the first query, in the
// default colour, and a digital row starts from "---" again. Rows 3 and 4 are
// never queried: their analog values are rewritten in blue, as every query
// does, and their digital states are never touched.
void showReadings(const InputReadings& readings, InputDisplay& display,
                  const PanelSettings& settings, Controls& controls);

}  // namespace tastomat
