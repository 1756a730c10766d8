// SPDX-License-Identifier: MIT
// BoardRequest: an action of the panel asked for by another program (the companion command, a
// call on the session bus), the names it is asked by, and how it ended as an exit code.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/layout.h"
#include "platform/platform.h"

namespace tastomat {

// The actions that can be asked for: a device's key, a group, the inputs.
enum class RequestVerb { On, Off, GroupOn, GroupOff, Inputs };

// What a request's number names.
enum class TargetKind {
  None,     // the inputs
  Device,   // 1..8, the wired devices
  Remotes,  // 1, 2, or all of them ("all", 0)
};

inline constexpr int allRemotes = 0;

struct BoardRequest {
  RequestVerb verb = RequestVerb::Inputs;
  int target = 0;  // a device (1..8), a remote control (1, 2) or allRemotes
  int pressDurationMs = 1250;
};

// One row per verb: the command's word, the bus method, what its number
// names, the key it presses.
struct RequestRow {
  RequestVerb verb;
  std::string_view word;    // tastomat-ctl's: "on", "off", "group ... on", "inputs"
  std::string_view method;  // on the bus
  TargetKind target;
  SocketKey key;
};

inline constexpr std::array<RequestRow, 5> requestRows{{
    {RequestVerb::On, "on", "SwitchOn", TargetKind::Device, SocketKey::On},
    {RequestVerb::Off, "off", "SwitchOff", TargetKind::Device, SocketKey::Off},
    {RequestVerb::GroupOn, "on", "GroupOn", TargetKind::Remotes, SocketKey::On},
    {RequestVerb::GroupOff, "off", "GroupOff", TargetKind::Remotes, SocketKey::Off},
    {RequestVerb::Inputs, "inputs", "ReadInputs", TargetKind::None, SocketKey::On},
}};

const RequestRow& rowOf(RequestVerb verb);

// A request's number as text (a device, a remote control, a press duration, on
// the bus and on the command line): a whole decimal number and nothing else.
std::optional<int> wholeNumberOf(std::string_view text);

// The wired devices and remote controls a request may name.
inline constexpr int requestableDevices = 8;
inline constexpr int requestableRemotes = 2;

// The bus: the name is held by whichever program drives the board right now.
inline constexpr std::string_view boardBusName = "example.tastomat.DemoTastomat";
inline constexpr std::string_view boardObjectPath = "/example/tastomat/DemoTastomat";
inline constexpr std::string_view boardInterface = "example.tastomat.DemoTastomat.Board";

// The longest a request waits for its turn: for the name, the lock, or its
// place in the panel's queue. A call the panel takes from its queue later
// than this is not carried out (whoever asked has given up on it). A group of
// both remote controls at the longest press duration holds the board for
// about three minutes.
inline constexpr int turnWaitMs = 240'000;

// How a request ended, as the companion command's exit code and the bus
// answer's code.
enum class ExitCode : int {
  Done = 0,             // done (a switch: its key went down and up again)
  NotDone = 1,          // not done, nothing switched (or not every input was read)
  Usage = 2,            // the command was called wrongly
  MayHaveSwitched = 3,  // a key may have gone down: a socket may have switched
  Unreachable = 4,      // the board could not be reached: nothing was sent
  WrongPassword = 5,    // the password was wrong or missing: nothing was sent
  PanelBusy = 6,        // the panel waits for its user to confirm a message: nothing was done
};

// The last of the codes above: an answer with another code is none of ours.
inline constexpr ExitCode lastExitCode = ExitCode::PanelBusy;

// The panel's signal to a caller that its call starts at the board now: a
// caller that loses the panel before it came knows that nothing was sent.
inline constexpr std::string_view boardCallStarted = "CallStarted";

// The control whose action the request is, as if it were clicked.
int controlIdOf(const BoardRequest& request);

// The panel's offer on the bus: one method per verb. SwitchOn/SwitchOff take
// (u device, u pressMs), GroupOn/GroupOff (s remotes, u pressMs) with remotes
// "1", "2" or "all", ReadInputs nothing. A call that starts is told so by
// the signal boardCallStarted; one that comes while a message box waits for
// the user is answered PanelBusy at once.
CallOffer boardCallOffer();

// A call's method and arguments as a request; none if the method or an
// argument is not one the offer allows (the press duration must lie in the
// slider's range of the settings).
std::optional<BoardRequest> requestOf(const RemoteCall& call, const PanelSettings& settings);

// The method and arguments (as text) that ask for the request.
RemoteCall callOf(const BoardRequest& request);

// The longest the action can take once it runs on a link with these
// time-outs (every pause, every reply time-out, one reconnect and redo), so
// a caller can bound its wait for the answer.
int actionBoundMs(const BoardRequest& request, const PanelSettings& settings);

}  // namespace tastomat
