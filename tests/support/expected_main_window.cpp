// SPDX-License-Identifier: MIT
// The main window as the user is meant to see it, written out once for the
// layout tests and the offscreen window tests.
#include "tests/support/expected_main_window.h"

namespace tastomat::test {

namespace {
using K = ControlKind;
// Short names keep each table row below on one or two lines; they fill the alignment field of
// ExpectedControl.
constexpr Align L = Align::Left;
constexpr Align C = Align::Centre;
constexpr Align R = Align::Right;
}  // namespace

// The order is the order in which the controls are created: the six frames, then the device
// controls of each remote control in turn, then `rest`. Entries must therefore not be sorted by id
// or regrouped.
std::vector<ExpectedControl> expectedMainWindow() {
  // Each frame is 280 wide and 110 high; the right-hand column starts at 300, and the second row
  // of frames starts at 130, 120 below the first. Frames 5 and 6 hold the input rows that are
  // listed in `rest`.
  std::vector<ExpectedControl> e = {
      {1, K::GroupFrame, 10, 10, 280, 110, "Fernsteuerung 1 mit dem SystemCode XXX00", L, false,
       ""},
      {2, K::GroupFrame, 300, 10, 280, 110, "Fernsteuerung 2 mit dem SystemCode XXX01", L, false,
       ""},
      {3, K::GroupFrame, 10, 130, 280, 110, "Fernsteuerung 3 mit dem SystemCode XXX10", L, false,
       ""},
      {4, K::GroupFrame, 300, 130, 280, 110, "Fernsteuerung 4 mit dem SystemCode XXX11", L, false,
       ""},
      {5, K::GroupFrame, 10, 250, 210, 110, "Analoge Eingänge", L, false, ""},
      {6, K::GroupFrame, 370, 250, 210, 110, "Digitale Eingänge", L, false, ""},
  };
  // Device rows: name, y, name (id, x), EIN (id, x), AUS (id, x).
  struct Device {
    const char* name;
    // Ids follow a fixed pattern: names are 8 to 23 in device order, and each remote control's
    // four EIN ids come just before its four AUS ids, e.g. remote control 1 has 47 to 50 and then
    // 51 to 54.
    int y, nameId, nameX, onId, onX, offId, offX;
  };
  // Each row sits 20 below the top of its frame and the rows are 20 apart: 30 to 90 in the upper
  // frames and 150 to 210 in the lower ones. The right-hand x values are the left ones plus 290,
  // e.g. 20 becomes 310.
  const Device devices[16] = {
      {"Device 01", 30, 8, 20, 47, 130, 51, 210},    {"Device 02", 50, 9, 20, 48, 130, 52, 210},
      {"Device 03", 70, 10, 20, 49, 130, 53, 210},   {"Device 04", 90, 11, 20, 50, 130, 54, 210},
      {"Device 05", 30, 12, 310, 55, 420, 59, 500},  {"Device 06", 50, 13, 310, 56, 420, 60, 500},
      {"Device 07", 70, 14, 310, 57, 420, 61, 500},  {"Device 08", 90, 15, 310, 58, 420, 62, 500},
      {"Device 09", 150, 16, 20, 63, 130, 67, 210},  {"Device 10", 170, 17, 20, 64, 130, 68, 210},
      {"Device 11", 190, 18, 20, 65, 130, 69, 210},  {"Device 12", 210, 19, 20, 66, 130, 70, 210},
      {"Device 13", 150, 20, 310, 71, 420, 75, 500}, {"Device 14", 170, 21, 310, 72, 420, 76, 500},
      {"Device 15", 190, 22, 310, 73, 420, 77, 500}, {"Device 16", 210, 23, 310, 74, 420, 78, 500},
  };
  // Each remote control's block: its four names, then four EIN, then four AUS.
  for (int block = 0; block < 4; ++block) {
    // Block b covers indices 4b to 4b+3; block 2, for example, gives Device 09 to Device 12.
    for (int i = block * 4; i < block * 4 + 4; ++i) {
      const Device& d = devices[i];
      // A name is 100 wide, so a name at x 20 ends at 120, and the EIN button begins 10 further on
      // at 130.
      e.push_back({d.nameId, K::StaticText, d.nameX, d.y, 100, 20, d.name, L, true, ""});
    }
    for (int i = block * 4; i < block * 4 + 4; ++i) {
      const Device& d = devices[i];
      // The tooltip names its device, e.g. "EIN-Schalter für 'Device 06'".
      e.push_back({d.onId, K::PushButton, d.onX, d.y, 70, 20, "EIN", C, false,
                   std::string("EIN-Schalter für '") + d.name + "'"});
    }
    for (int i = block * 4; i < block * 4 + 4; ++i) {
      const Device& d = devices[i];
      // An AUS button at x 210 with width 70 ends at 280, 10 inside its frame's right edge at 290.
      e.push_back({d.offId, K::PushButton, d.offX, d.y, 70, 20, "AUS", C, false,
                   std::string("AUS-Schalter für '") + d.name + "'"});
    }
  }
  // The slider runs from 40 to 550, between label 44 at 10 to 40 and label 45 at 550 to 580. The
  // centre of label 46 (280 + 30/2 = 295) matches the slider's centre (40 + 510/2 = 295). Each
  // analog row is a name (20 to 120), a right-aligned value (121 to 161) and a unit (162 to 212),
  // with 1 pixel between them.
  const std::vector<ExpectedControl> rest = {
      {79, K::PushButton, 10, 390, 200, 20, "Fernsteuerung 1 'Alle Steckdosen EIN'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 1 einschalten"},
      {80, K::PushButton, 10, 410, 200, 20, "Fernsteuerung 2 'Alle Steckdosen EIN'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 2 einschalten"},
      {81, K::PushButton, 10, 430, 200, 20, "Fernsteuerung 3 'Alle Steckdosen EIN'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 3 einschalten"},
      {82, K::PushButton, 10, 450, 200, 20, "Fernsteuerung 4 'Alle Steckdosen EIN'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 4 einschalten"},
      {83, K::PushButton, 380, 390, 200, 20, "Fernsteuerung 1 'Alle Steckdosen AUS'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 1 ausschalten"},
      {84, K::PushButton, 380, 410, 200, 20, "Fernsteuerung 2 'Alle Steckdosen AUS'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 2 ausschalten"},
      {85, K::PushButton, 380, 430, 200, 20, "Fernsteuerung 3 'Alle Steckdosen AUS'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 3 ausschalten"},
      {86, K::PushButton, 380, 450, 200, 20, "Fernsteuerung 4 'Alle Steckdosen AUS'", C, false,
       "Mit einem Klick alle Steckdosen von Fernsteuerung 4 ausschalten"},
      {87, K::PushButton, 10, 480, 200, 20, "Fernsteuerung 1-4 'Alle Steckdosen EIN'", C, false,
       "Mit einem Klick alle Steckdosen aller Fernsteuerungen einschalten"},
      {88, K::PushButton, 380, 480, 200, 20, "Fernsteuerung 1-4 'Alle Steckdosen AUS'", C, false,
       "Mit einem Klick alle Steckdosen aller Fernsteuerungen ausschalten"},
      {91, K::Slider, 40, 365, 510, 20, "", L, false,
       "Schieber für die Dauer des 'Sendetastendrucks' in ms"},
      {44, K::StaticText, 10, 365, 30, 20, "250", C, false, ""},
      {45, K::StaticText, 550, 365, 30, 20, "5000", C, false, ""},
      {46, K::StaticText, 280, 380, 30, 20, "1250", C, false, ""},
      {90, K::Image, 225, 400, 50, 50, "", L, false, ""},
      {92, K::PushButton, 225, 480, 140, 20, "Bastelwerk-Homepage", C, false,
       "Hier gelangen Sie auf meine Webseite. Dort finden Sie noch weitere Elektronikprojekte und "
       "Programme!"},
      {32, K::StaticText, 20, 270, 100, 20, "Analogeingang 01", L, true, ""},
      {36, K::StaticText, 121, 270, 40, 20, "--.--", R, true, ""},
      {40, K::StaticText, 162, 270, 50, 20, "Volt", L, true, ""},
      {33, K::StaticText, 20, 290, 100, 20, "Analogeingang 02", L, true, ""},
      {37, K::StaticText, 121, 290, 40, 20, "--.--", R, true, ""},
      {41, K::StaticText, 162, 290, 50, 20, "Volt", L, true, ""},
      {34, K::StaticText, 20, 310, 100, 20, "Analogeingang 03", L, true, ""},
      {38, K::StaticText, 121, 310, 40, 20, "--.--", R, true, ""},
      {42, K::StaticText, 162, 310, 50, 20, "Volt", L, true, ""},
      {35, K::StaticText, 20, 330, 100, 20, "Analogeingang 04", L, true, ""},
      {39, K::StaticText, 121, 330, 40, 20, "--.--", R, true, ""},
      {43, K::StaticText, 162, 330, 50, 20, "Volt", L, true, ""},
      {24, K::StaticText, 380, 270, 100, 20, "Digitaleingang 01", L, true, ""},
      {28, K::StaticText, 480, 270, 90, 20, "---", C, true, ""},
      {25, K::StaticText, 380, 290, 100, 20, "Digitaleingang 02", L, true, ""},
      {29, K::StaticText, 480, 290, 90, 20, "---", C, true, ""},
      {26, K::StaticText, 380, 310, 100, 20, "Digitaleingang 03", L, true, ""},
      {30, K::StaticText, 480, 310, 90, 20, "---", C, true, ""},
      {27, K::StaticText, 380, 330, 100, 20, "Digitaleingang 04", L, true, ""},
      {31, K::StaticText, 480, 330, 90, 20, "---", C, true, ""},
      {93, K::CheckBox, 230, 310, 130, 20, "Auto-Abfrage Eingänge ", L, false,
       "Automatische und zyklische Abfrage der Eingänge aktivieren"},
      {94, K::SpinBox, 250, 330, 57, 20, "", R, false,
       "Wartezeit in Sekunden zwischen den automatischen und zyklischen Abfragen der Eingänge. "
       "Gültige Eingabewerte = 1...120"},
      {95, K::StaticText, 310, 335, 50, 20, "Sekunden", L, false, ""},
      {96, K::StaticText, 230, 335, 20, 20, "alle", L, false, ""},
      {89, K::PushButton, 230, 270, 130, 20, "EINGANGSABFRAGE", C, false,
       "Analoge und digitale Eingangswerte aktuell abfragen"},
  };
  // The controls of `rest` come after every device row, which keeps the vector in creation order.
  e.insert(e.end(), rest.begin(), rest.end());
  return e;
}

}  // namespace tastomat::test
