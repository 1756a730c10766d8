// SPDX-License-Identifier: MIT
// The main window's controls, generated from small tables in creation order.
#include "panel/layout.h"

#include <array>
#include <string>
#include <utility>

namespace tastomat {
namespace {

// One group frame: its id, its position and size in the main window's client area, and the caption
// shown on its border.
struct FrameRow {
  int id;
  int x, y, w, h;
  const char* caption;
};

// The first four frames hold remote controls 1 to 4 in a two-by-two grid (x 10 or 300, y 10 or
// 130); frames 5 and 6 surround the analog and the digital input rows, leaving x 220..370 between
// them for the query controls.
constexpr std::array<FrameRow, 6> frames{{
    {1, 10, 10, 280, 110, "Fernsteuerung 1 mit dem SystemCode XXX00"},
    {2, 300, 10, 280, 110, "Fernsteuerung 2 mit dem SystemCode XXX01"},
    {3, 10, 130, 280, 110, "Fernsteuerung 3 mit dem SystemCode XXX10"},
    {4, 300, 130, 280, 110, "Fernsteuerung 4 mit dem SystemCode XXX11"},
    {5, 10, 250, 210, 110, "Analoge Eingänge"},
    {6, 370, 250, 210, 110, "Digitale Eingänge"},
}};

// Remote control r's devices sit in frames[r - 1], one row per channel.
static_assert(deviceButtonId(deviceCount, SocketKey::Off) + 1 == controlId::firstGroupOn &&
                  groupButtonId(remoteControls, SocketKey::On) + 1 == controlId::firstGroupOff &&
                  groupButtonId(remoteControls, SocketKey::Off) + 1 == controlId::allRemotesOn &&
                  controlId::allRemotesOff + 1 == controlId::queryButton,
              "the device and group buttons take one unbroken run of ids");
// Offsets of a device row within its frame.
constexpr int rowTop = 20;
// Channel c sits at frame.y + 20 + 20 (c - 1): on remote control 1, channel 4 is at 10 + 20 + 60 =
// 90 and ends at 110, inside the frame's bottom at 120.
constexpr int rowStep = 20;
constexpr int rowHeight = 20;
// Horizontally a row holds the name at +10..110, "EIN" at +120..190 and "AUS" at +200..270, all
// inside the frame's width of 280.
constexpr int nameLeft = 10;
constexpr int nameWidth = 100;
constexpr int onLeft = 120;
constexpr int offLeft = 200;
constexpr int keyButtonWidth = 70;

// The group buttons: one column per key row, a button per remote control
// (ids counting up from firstId, 20 px apart), then one for all of them.
struct GroupColumn {
  // Picks the id block through groupButtonId and allRemotesButtonId and the caption through
  // keyCaption.
  SocketKey socketKey;
  int x;
  const char* verb;  // what the key does, for the tooltip
};

// The "EIN" column spans x 10..210 and the "AUS" column 380..580; the gap between them holds the
// logo and the home page button.
constexpr std::array<GroupColumn, 2> groupColumns{{
    {SocketKey::On, 10, "einschalten"},
    {SocketKey::Off, 380, "ausschalten"},
}};
// Used both in captions and as the marker that addGroupButtons compares against to choose the
// tooltip for all remote controls.
constexpr const char* allRemotes = "1-4";
// The per-remote buttons of a column stand at y 390, 410, 430 and 450; the button for all of them
// is at 480.
constexpr int groupRowsTop = 390;
constexpr int groupRowStep = 20;
constexpr int allRemotesTop = 480;
constexpr int groupButtonWidth = 200;
constexpr int groupButtonHeight = 20;

// One column of the input rows: row k (1..4) gets id firstId + k - 1 and
// y = inputRowsTop + 20 k. A numbered text gets " 0k" appended.
struct InputColumn {
  // The id of row 1; rows 2 to 4 take the next three ids.
  int firstId;
  int x, w;
  Align align;
  const char* text;
  bool numbered;
};

// Row k holds "Analogeingang 0k" (ids 32..35), the value (36..39) and "Volt" (40..43); the value's
// initial text is the same as noAnalogReading in the input display.
constexpr std::array<InputColumn, 3> analogColumns{{
    {32, 20, 100, Align::Left, "Analogeingang", true},
    {controlId::analogValues[0], 121, 40, Align::Right, "--.--", false},
    {40, 162, 50, Align::Left, "Volt", false},
}};
// Row k holds "Digitaleingang 0k" (ids 24..27) and the state (28..31), which starts as
// noDigitalReading.
constexpr std::array<InputColumn, 2> digitalColumns{{
    {24, 380, 100, Align::Left, "Digitaleingang", true},
    {controlId::digitalStates[0], 480, 90, Align::Centre, "---", false},
}};
constexpr int inputRows = 4;
static_assert(controlId::analogValues.back() == controlId::analogValues.front() + inputRows - 1 &&
                  controlId::digitalStates.back() ==
                      controlId::digitalStates.front() + inputRows - 1,
              "a column's rows count up from its first id");
// Rows land at y 270, 290, 310 and 330, since row k adds 20 k to this top; they fit in the input
// frames, which span y 250..360.
constexpr int inputRowsTop = 250;
constexpr int inputRowStep = 20;
constexpr int inputRowHeight = 20;

// Pads one-digit numbers with a zero: 5 gives "05", 12 gives "12".
std::string twoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The caption of the group button of `remotes`: one number, or allRemotes.
std::string groupCaption(const std::string& remotes, SocketKey key) {
  // For example "Fernsteuerung 2 'Alle Steckdosen EIN'", or with allRemotes "Fernsteuerung 1-4
  // 'Alle Steckdosen AUS'".
  return "Fernsteuerung " + remotes + " 'Alle Steckdosen " + keyCaption(key) + "'";
}

// Members not named in the designated initializer keep ControlSpec's default member values; the
// names must follow ControlSpec's declaration order.
ControlSpec staticText(int id, int x, int y, int w, int h, std::string text, Align align,
                       bool sunken) {
  return {.id = id,
          .kind = ControlKind::StaticText,
          .x = x,
          .y = y,
          .w = w,
          .h = h,
          .text = std::move(text),
          .align = align,
          .sunken = sunken};
}

// A button's caption goes into the same text field as a static text's, always centred.
ControlSpec pushButton(int id, int x, int y, int w, int h, std::string caption,
                       std::string tooltip) {
  return {.id = id,
          .kind = ControlKind::PushButton,
          .x = x,
          .y = y,
          .w = w,
          .h = h,
          .text = std::move(caption),
          .align = Align::Centre,
          .tooltip = std::move(tooltip)};
}

// The frames come first in creation order, ids 1 to 6.
void addFrames(std::vector<ControlSpec>& out) {
  for (const FrameRow& f : frames) {
    out.push_back({.id = f.id,
                   .kind = ControlKind::GroupFrame,
                   .x = f.x,
                   .y = f.y,
                   .w = f.w,
                   .h = f.h,
                   .text = f.caption});
  }
}

// Per remote control: the four names, then the four "EIN", then the four "AUS".
void addDeviceBlocks(std::vector<ControlSpec>& out) {
  // Remote control r's names take ids 8 + 4 (r - 1) onwards, and its buttons 47 + 8 (r - 1): four
  // "EIN" and then four "AUS", so the buttons are pushed in rising id order.
  for (int remote = 1; remote <= remoteControls; ++remote) {
    const FrameRow& frame = frames[static_cast<std::size_t>(remote - 1)];
    auto rowY = [&](int channel) { return frame.y + rowTop + rowStep * (channel - 1); };
    for (int channel = 1; channel <= devicesPerRemote; ++channel) {
      const int device = deviceAt(remote, channel);
      out.push_back(staticText(deviceNameId(device), frame.x + nameLeft, rowY(channel), nameWidth,
                               rowHeight, deviceName(device), Align::Left, true));
    }
    for (const auto& [key, left] :
         {std::pair{SocketKey::On, onLeft}, std::pair{SocketKey::Off, offLeft}}) {
      const std::string caption = keyCaption(key);
      for (int channel = 1; channel <= devicesPerRemote; ++channel) {
        const int device = deviceAt(remote, channel);
        // The tooltip reads, for example, "EIN-Schalter für 'Device 05'".
        out.push_back(pushButton(deviceButtonId(device, key), frame.x + left, rowY(channel),
                                 keyButtonWidth, rowHeight, caption,
                                 caption + "-Schalter für '" + deviceName(device) + "'"));
      }
    }
  }
}

void addGroupButtons(std::vector<ControlSpec>& out) {
  // The tooltip names one remote control ("von Fernsteuerung 2") or, when remotes equals
  // allRemotes, all of them; the comparison is of text, not of pointers.
  const auto add = [&](int id, int x, int y, const std::string& remotes, const GroupColumn& c) {
    out.push_back(pushButton(id, x, y, groupButtonWidth, groupButtonHeight,
                             groupCaption(remotes, c.socketKey),
                             "Mit einem Klick alle Steckdosen " +
                                 (remotes == allRemotes ? std::string("aller Fernsteuerungen")
                                                        : "von Fernsteuerung " + remotes) +
                                 " " + c.verb));
  };
  // Column by column, so ids rise 79..82 for "EIN", then 83..86 for "AUS", matching the
  // static_assert's unbroken run.
  for (const GroupColumn& c : groupColumns) {
    for (int remote = 1; remote <= remoteControls; ++remote) {
      add(groupButtonId(remote, c.socketKey), c.x, groupRowsTop + groupRowStep * (remote - 1),
          std::to_string(remote), c);
    }
  }
  // Added after both columns, as 87 and then 88, right before the query button's 89.
  for (const GroupColumn& c : groupColumns) {
    add(allRemotesButtonId(c.socketKey), c.x, allRemotesTop, allRemotes, c);
  }
}

// The slider's range comes from the settings; its minimum and maximum texts sit at its two ends,
// and the current duration text is centred below it.
void addPressDuration(std::vector<ControlSpec>& out, const PanelSettings& settings) {
  out.push_back({.id = controlId::pressDurationSlider,
                 .kind = ControlKind::Slider,
                 .x = 40,
                 .y = 365,
                 .w = 510,
                 .h = 20,
                 .tooltip = "Schieber für die Dauer des 'Sendetastendrucks' in ms",
                 .accessibleName = "Dauer des Sendetastendrucks in ms",
                 .rangeMin = settings.pressDurationMin,
                 .rangeMax = settings.pressDurationMax,
                 .value = settings.pressDurationMin});  // a new slider stands at its start
  // These three texts are 44, 45 and 46 in that order; buildControls waits for 46, so it must stay
  // the last of them.
  out.push_back(staticText(controlId::pressDurationMinText, 10, 365, 30, 20,
                           std::to_string(settings.pressDurationMin), Align::Centre, false));
  out.push_back(staticText(controlId::pressDurationMaxText, 550, 365, 30, 20,
                           std::to_string(settings.pressDurationMax), Align::Centre, false));
  out.push_back(staticText(controlId::pressDurationText, 280, 380, 30, 20,
                           std::to_string(settings.pressDurationInitial), Align::Centre, false));
}

// A logo number of -1, as ClosingNotice passes when it only needs the ids, still yields the spec.
void addLogoAndHomePage(std::vector<ControlSpec>& out, int logoImageNumber) {
  // 50 x 50 until the picture is set; then the picture's own size (140 x 59).
  out.push_back({.id = controlId::logo,
                 .kind = ControlKind::Image,
                 .x = 225,
                 .y = 400,
                 .w = 50,
                 .h = 50,
                 .imageNumber = logoImageNumber});
  // Fills the row at y 480 between the two "all remote controls" buttons.
  out.push_back(pushButton(controlId::homePageButton, 225, 480, 140, 20, "Bastelwerk-Homepage",
                           "Hier gelangen Sie auf meine Webseite. Dort finden Sie noch weitere "
                           "Elektronikprojekte und Programme!"));
}

// Rows are created one after the other, each with all of its columns, so creation order
// interleaves the columns' ids: 32, 36, 40, then 33, 37, 41.
template <std::size_t N>
void addInputRows(std::vector<ControlSpec>& out, const std::array<InputColumn, N>& columns) {
  // Row k's numbered text gets " 0k", so the labels read "Analogeingang 01" to "Analogeingang 04".
  for (int k = 1; k <= inputRows; ++k) {
    for (const InputColumn& c : columns) {
      out.push_back(staticText(
          c.firstId + k - 1, c.x, inputRowsTop + inputRowStep * k, c.w, inputRowHeight,
          c.numbered ? std::string(c.text) + " " + twoDigits(k) : c.text, c.align, true));
    }
  }
}

void addQueryControls(std::vector<ControlSpec>& out, const PanelSettings& settings) {
  // Starts checked or unchecked as settings.autoPollInitial says.
  out.push_back({.id = controlId::autoQueryCheck,
                 .kind = ControlKind::CheckBox,
                 .x = 230,
                 .y = 310,
                 .w = 130,
                 .h = 20,
                 .text = "Auto-Abfrage Eingänge ",
                 .tooltip = "Automatische und zyklische Abfrage der Eingänge aktivieren",
                 .value = settings.autoPollInitial});
  // The tooltip states the same range that the spin box enforces, taken from the settings, so the
  // two cannot drift apart.
  out.push_back({.id = controlId::pollIntervalSpin,
                 .kind = ControlKind::SpinBox,
                 .x = 250,
                 .y = 330,
                 .w = 57,
                 .h = 20,
                 .align = Align::Right,
                 .tooltip = "Wartezeit in Sekunden zwischen den automatischen und zyklischen "
                            "Abfragen der Eingänge. Gültige Eingabewerte = " +
                            std::to_string(settings.pollIntervalMin) + "..." +
                            std::to_string(settings.pollIntervalMax),
                 .accessibleName = "Wartezeit zwischen den Abfragen in Sekunden",
                 .rangeMin = settings.pollIntervalMin,
                 .rangeMax = settings.pollIntervalMax,
                 .value = settings.pollIntervalInitial});
  // The unit text is created before the "alle" prefix, so ids 95 and 96 follow creation order
  // although "alle" stands to the left.
  out.push_back(staticText(controlId::pollIntervalUnitText, 310, 335, 50, 20, "Sekunden",
                           Align::Left, false));
  out.push_back(
      staticText(controlId::pollIntervalPrefixText, 230, 335, 20, 20, "alle", Align::Left, false));
  out.push_back(pushButton(controlId::queryButton, 230, 270, 130, 20, "EINGANGSABFRAGE",
                           "Analoge und digitale Eingangswerte aktuell abfragen"));
}

}  // namespace

// For example, device 7 gives "Device 07".
std::string deviceName(int device) {
  return "Device " + twoDigits(device);
}

// Every key other than On gets "AUS".
const char* keyCaption(SocketKey key) {
  return key == SocketKey::On ? "EIN" : "AUS";
}

std::string groupButtonCaption(int remote, SocketKey key) {
  return groupCaption(std::to_string(remote), key);
}

std::string allRemotesButtonCaption(SocketKey key) {
  return groupCaption(allRemotes, key);
}

// A fresh list on each call; ClosingNotice walks it only to grey every id, so the set of ids
// returned must cover every control the window has.
std::vector<ControlSpec> mainWindowControls(const PanelSettings& settings, int logoImageNumber) {
  std::vector<ControlSpec> out;
  addFrames(out);
  addDeviceBlocks(out);
  addGroupButtons(out);
  addPressDuration(out, settings);
  addLogoAndHomePage(out, logoImageNumber);
  addInputRows(out, analogColumns);
  addInputRows(out, digitalColumns);
  addQueryControls(out, settings);
  return out;
}

void buildControls(Platform& platform, WindowId window, const PanelSettings& settings,
                   int logoImageNumber) {
  // Each spec is added in list order; frames are created before the controls placed inside them.
  for (const ControlSpec& spec : mainWindowControls(settings, logoImageNumber)) {
    platform.addControl(window, spec);
    // The slider takes its initial position once its three labels exist.
    if (spec.id == controlId::pressDurationText) {
      // Until here the slider stands at pressDurationMin, the value its spec carries.
      platform.setState(controlId::pressDurationSlider, settings.pressDurationInitial);
    }
  }
}

}  // namespace tastomat
