// SPDX-License-Identifier: MIT
// The main window's controls as data, and buildControls that creates them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "panel/panel_settings.h"
#include "platform/platform.h"

namespace tastomat {

// The main window's client area; its controls are placed inside it.
inline constexpr int mainWindowWidth = 590;
inline constexpr int mainWindowHeight = 510;

// Four devices per remote control: Device 01-04 on remote control 1 up to
// Device 13-16 on remote control 4, on channels 1 to 4 of their remote.
inline constexpr int remoteControls = 4;
inline constexpr int devicesPerRemote = 4;
inline constexpr int deviceCount = remoteControls * devicesPerRemote;

// The remote control (1..4) of a device (1..16), its channel (1..4) there, and
// back from remote control and channel to the device.
constexpr int remoteOf(int device) {
  return (device - 1) / devicesPerRemote + 1;
}
constexpr int channelOf(int device) {
  return (device - 1) % devicesPerRemote + 1;
}
constexpr int deviceAt(int remote, int channel) {
  return (remote - 1) * devicesPerRemote + channel;
}

// A device's two keys on its remote control, and the button columns named
// after them: "EIN" switches the socket on, "AUS" off.
enum class SocketKey { On, Off };

// The ControlIds other parts of the program read or write, and the first ids
// of the blocks that the helpers below count through.
namespace controlId {
inline constexpr int queryButton = 89;
inline constexpr int logo = 90;
inline constexpr int pressDurationSlider = 91;
inline constexpr int homePageButton = 92;
inline constexpr int autoQueryCheck = 93;
inline constexpr int pollIntervalSpin = 94;
inline constexpr int pollIntervalUnitText = 95;    // "Sekunden" after the spin box
inline constexpr int pollIntervalPrefixText = 96;  // "alle" before it
inline constexpr int pressDurationMinText = 44;
inline constexpr int pressDurationMaxText = 45;
inline constexpr int pressDurationText = 46;
// The input rows 1 to 4: the analog values and the digital states.
inline constexpr std::array<int, 4> analogValues{36, 37, 38, 39};
inline constexpr std::array<int, 4> digitalStates{28, 29, 30, 31};
// The text of the connection window, shown before the main window; the main
// window leaves its number free.
inline constexpr int connectionText = 7;
// Remote control by remote control: four device names, then four "EIN" and
// four "AUS" buttons, each counting up by channel.
inline constexpr int firstDeviceName = 8;
inline constexpr int firstDeviceButton = 47;
// One column of group buttons per key: one button per remote control,
// counting up, and one for all remote controls.
inline constexpr int firstGroupOn = 79;
inline constexpr int firstGroupOff = 83;
inline constexpr int allRemotesOn = 87;
inline constexpr int allRemotesOff = 88;
}  // namespace controlId

// The text with the name of a device (1..16).
constexpr int deviceNameId(int device) {
  return controlId::firstDeviceName + device - 1;
}

// The "EIN" or "AUS" button of a device (1..16).
constexpr int deviceButtonId(int device, SocketKey key) {
  return controlId::firstDeviceButton + (remoteOf(device) - 1) * 2 * devicesPerRemote +
         (key == SocketKey::Off ? devicesPerRemote : 0) + channelOf(device) - 1;
}

// The group button that switches every device of one remote control (1..4).
constexpr int groupButtonId(int remote, SocketKey key) {
  return (key == SocketKey::On ? controlId::firstGroupOn : controlId::firstGroupOff) + remote - 1;
}

// The group button that switches every device of every remote control.
constexpr int allRemotesButtonId(SocketKey key) {
  return key == SocketKey::On ? controlId::allRemotesOn : controlId::allRemotesOff;
}

// The name a device (1..16) goes by on screen: "Device 01" .. "Device 16".
std::string deviceName(int device);

// A key's caption, on its buttons and its group buttons: "EIN" or "AUS".
const char* keyCaption(SocketKey key);

// The caption of a group button of one remote control (1..4), and of the one
// for all remote controls.
std::string groupButtonCaption(int remote, SocketKey key);
std::string allRemotesButtonCaption(SocketKey key);

// Every control of the main window, in creation order.
std::vector<ControlSpec> mainWindowControls(const PanelSettings& settings, int logoImageNumber);

// Adds every control to the window in creation order; the slider's position is
// set to pressDurationInitial right after the press-duration texts 44-46.
void buildControls(Platform& platform, WindowId window, const PanelSettings& settings,
                   int logoImageNumber);

}  // namespace tastomat
