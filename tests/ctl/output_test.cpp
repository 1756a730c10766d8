// SPDX-License-Identifier: MIT
// What the command prints: the inputs as lines and as JSON, with and without readings, and the
// panel's texts made into terminal lines.
#include <gtest/gtest.h>

#include "app/texts.h"
#include "ctl/companion.h"
#include "ctl/companion_output.h"
#include "panel/action_plan.h"

namespace tastomat {
namespace {

// Each case feeds the four display texts (two analog, two digital) to both renderers. The lines
// keep the texts exactly as shown, comma decimals included, and add " V" to the analog ones. The
// JSON turns "2,50" into 2.5 and "10,0" into 10.0, and turns "--.--" or "---" into null.
TEST(CompanionOutput, TheInputsAsLinesAndAsJson) {
  struct Case {
    std::array<std::string, 4> shown;
    std::string lines;
    std::string json;
  };
  const std::vector<Case> cases{
      {{"2,50", "4,99", "OFFEN", "GESCHLOSSEN"},
       "Analogeingang 1: 2,50 V\nAnalogeingang 2: 4,99 V\nDigitaleingang 1: OFFEN\n"
       "Digitaleingang 2: GESCHLOSSEN\n",
       "{\"analog\":[2.5,4.99],\"digital\":[\"OFFEN\",\"GESCHLOSSEN\"]}\n"},
      {{"0,00", "10,0", "GESCHLOSSEN", "OFFEN"},
       "Analogeingang 1: 0,00 V\nAnalogeingang 2: 10,0 V\nDigitaleingang 1: GESCHLOSSEN\n"
       "Digitaleingang 2: OFFEN\n",
       "{\"analog\":[0.0,10.0],\"digital\":[\"GESCHLOSSEN\",\"OFFEN\"]}\n"},
      // No reading is never a number or a state.
      {{"--.--", "3,10", "---", "OFFEN"},
       "Analogeingang 1: --.-- V\nAnalogeingang 2: 3,10 V\nDigitaleingang 1: ---\n"
       "Digitaleingang 2: OFFEN\n",
       "{\"analog\":[null,3.1],\"digital\":[null,\"OFFEN\"]}\n"},
      {{"--.--", "--.--", "---", "---"},
       "Analogeingang 1: --.-- V\nAnalogeingang 2: --.-- V\nDigitaleingang 1: ---\n"
       "Digitaleingang 2: ---\n",
       "{\"analog\":[null,null],\"digital\":[null,null]}\n"},
  };
  for (const Case& c : cases) {
    // The trace carries the expected lines, so a failure shows which case broke.
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(inputsLines(c.shown), c.lines);
    EXPECT_EQ(inputsJson(c.shown), c.json);
  }
}

// The trace runs from board readings to display texts with default PanelSettings: analog "512"
// shows as "2,50", a missing analog reading as "--.--", digital "1" as OFFEN and "0" as
// GESCHLOSSEN.
TEST(CompanionOutput, ReadingsShowAsThePanelShowsThem) {
  InputReadings readings;
  readings.analog = {"512", std::nullopt};
  readings.digital = {"1", "0"};
  readings.reached = true;
  const std::array<std::string, 4> shown = inputTexts(readings, PanelSettings{});
  EXPECT_EQ(inputsLines(shown),
            "Analogeingang 1: 2,50 V\nAnalogeingang 2: --.-- V\nDigitaleingang 1: OFFEN\n"
            "Digitaleingang 2: GESCHLOSSEN\n");
}

TEST(CompanionOutput, ThePanelsTextsBecomeTerminalLines) {
  EXPECT_EQ(terminalText(texts::wrongPassword),
            "Es wurde ein falsches Passwort eingegeben!\nEin Neustart des Programms ist "
            "erforderlich!");
  // Each "\r" marks a line end. The doubled "\r\r" gives a single newline, and the final "\r"
  // leaves no trailing break.
  EXPECT_EQ(terminalText("Aktion: Device 06 EIN\r\rDevice 06 wurde nicht geschaltet.\r"),
            "Aktion: Device 06 EIN\nDevice 06 wurde nicht geschaltet.");
  // This text comes back unchanged, and so does the empty one below.
  EXPECT_EQ(terminalText(texts::boardNotFound), texts::boardNotFound);
  EXPECT_EQ(terminalText(""), "");
}

}  // namespace
}  // namespace tastomat
