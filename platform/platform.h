// SPDX-License-Identifier: MIT
// Our own small platform layer: windows, controls by ControlId, one event per
// wait, timers, message boxes, sound, images, opening a web address.
// platform/qt implements it over Qt; tests use a scripted implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/monotonic.h"  // the clock of an IoWatch's moment
#include "platform/controls.h"

namespace tastomat {

using WindowId = int;  // 0: no window
inline constexpr WindowId noWindow = 0;

enum class FrameKind {
  TitleOnly,           // title bar, no system menu: the user cannot close it
  SystemMenu,          // title bar with system menu and close box
  SystemMenuMinimise,  // as SystemMenu, plus a minimise box
};

enum class ControlKind {
  GroupFrame,
  StaticText,
  PushButton,
  PasswordField,
  Slider,
  CheckBox,
  SpinBox,
  Image,
};

enum class Align { Left, Centre, Right };

struct ControlSpec {
  int id = 0;
  ControlKind kind = ControlKind::StaticText;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  std::string text{};  // caption or initial text; a CR (13) starts a new line
  Align align = Align::Left;
  bool sunken = false;
  std::string tooltip{};  // shown literally; empty: none
  // What a screen reader calls a control without a caption of its own (a
  // slider, a spin box); empty: its caption.
  std::string accessibleName{};
  bool defaultButton = false;  // push button: Enter in the window activates it
  int rangeMin = 0;            // slider, spin box
  int rangeMax = 0;
  int value = 0;         // slider position, spin value, check-box state (0/1)
  int imageNumber = -1;  // image control: the loaded image to show, -1 none
};

enum class EventKind { None, Control, TimerTick, CloseRequest, Call, Other };

// A method call of another program of the user's session (the companion
// command), queued like a click. Its arguments as text, in the order of the
// method's arguments; it is answered once with answerCall.
struct RemoteCall {
  std::uint64_t id = 0;  // 0: none
  std::string method;
  std::vector<std::string> args;
  std::int64_t arrivedAtNs = 0;  // CLOCK_MONOTONIC
};

// One argument of an offered method: its name and its D-Bus type ("u", "s").
struct CallArg {
  std::string name;
  std::string type;
};

struct OfferedMethod {
  std::string name;
  std::vector<CallArg> args;
};

// What the program offers on the session bus: a well-known name, one object
// with one interface, its methods. Every method answers (i code, s message,
// as inputs).
struct CallOffer {
  std::string busName;
  std::string objectPath;
  std::string interfaceName;
  std::vector<OfferedMethod> methods;
  // The answer of every call still unanswered when the platform shuts down.
  int refusedCode = 1;
  std::string refusedMessage;
};

struct CallAnswer {
  int code = 0;
  std::string message;
  std::vector<std::string> inputs;
};

// Where the program stands with its bus name.
enum class BusClaim {
  NoBus,    // no session bus: nobody can call
  Owned,    // the name is this program's; calls come as events
  Waiting,  // queued behind another owner; ownsBusName() says when it is ours
};

struct Event {
  EventKind kind = EventKind::None;
  int controlId = 0;  // Control
  int timerId = 0;    // TimerTick
  // The order in which the platform queued its events: later events have
  // larger serials (0: not from the queue).
  std::uint64_t serial = 0;
  RemoteCall call{};  // Call
};

// What the program waits for on the board link's behalf: a socket becoming
// readable or writable, a moment on CLOCK_MONOTONIC, either or both.
struct IoWatch {
  int fd = -1;  // none
  bool forWriting = false;
  std::optional<std::int64_t> wakeAtNs;
};

// Control operations (Controls and those below) act on the most recently opened
// window that is still open. An id that names no control there does nothing;
// reading its state gives 0 and its text "".
class Platform : public Controls {
 public:
  // Opens a window with the given client size, centred; noWindow on failure.
  virtual WindowId openWindow(int clientWidth, int clientHeight, const std::string& title,
                              FrameKind frame) = 0;
  virtual void closeWindow(WindowId window) = 0;
  // The title-bar icon, from an image among the program's media; none if it
  // cannot be decoded.
  virtual void setWindowIcon(WindowId window, std::string_view mediaName) = 0;
  virtual void setWindowTitle(WindowId window, const std::string& title) = 0;
  virtual void addControl(WindowId window, const ControlSpec& spec) = 0;
  // Periodic window timer; arming an armed id restarts it with the new period.
  // Removing a timer also drops its tick that is still waiting to be taken.
  virtual void armTimer(WindowId window, int timerId, int periodMs) = 0;
  virtual void removeTimer(WindowId window, int timerId) = 0;

  virtual std::string text(int controlId) = 0;
  // Slider position, spin-box value, check-box state 0/1; 0 for anything else.
  virtual int state(int controlId) = 0;
  virtual void setState(int controlId, int value) = 0;
  virtual void setFocus(int controlId) = 0;

  // Returns exactly one event, or EventKind::None once timeoutMs has passed.
  // Due ticks of one timer coalesce into one; a close request never closes the
  // window by itself (a TitleOnly window reports none). Events still waiting
  // from a window are dropped when that window is closed.
  virtual Event waitEvent(int timeoutMs) = 0;
  // From now on every wait (waitEvent, waitDuringAction, a message box's) also
  // watches the socket and the moment; the first of them to come calls
  // onReady once (POLLIN or POLLOUT for the socket, 0 for the moment), and the
  // watch is over. A new watch replaces the one before; an empty one ends it.
  virtual void watchIo(const IoWatch& watch, std::function<void(short revents)> onReady) = 0;
  // Called over and over while an action runs: waits for the next thing to
  // happen (the io watch, a timer, anything in a window), handles it and
  // returns. Windows stay painted; clicks, keys, ticks and close requests
  // made meanwhile go into the queue in their order, for later waitEvents.
  virtual void waitDuringAction() = 0;
  // Whether a close request is waiting in the queue. Changes nothing.
  virtual bool closeRequested() = 0;
  // Whether a termination signal (SIGTERM, SIGINT, SIGHUP) came: the program
  // is to end as soon as no key can be left held, not after all that waits.
  virtual bool terminationRequested() = 0;
  // The serial of the last event queued so far (0: none yet).
  virtual std::uint64_t lastQueuedSerial() = 0;
  // Modal, one OK button, no icon; owned by the most recently opened window that
  // is still open, if any; a CR in the text starts a new line. Returns after OK.
  // Input held back during a board wait is queued first, so no click or close
  // request is swallowed by the box.
  virtual void messageBox(const std::string& title, const std::string& text) = 0;

  // Media are files carried inside the program, named as in media/ ("click.wav").
  // True when there is a sound output to play on.
  virtual bool startSound() = 0;
  // Prepares a RIFF/WAVE PCM file under the number; false if there is no such file.
  virtual bool loadSound(int number, std::string_view mediaName) = 0;
  // Plays from the start without waiting; restarts a sound that still plays.
  // A number with nothing loaded does nothing.
  virtual void playSound(int number) = 0;
  // Decodes a BMP file under the number; false, and nothing under the number, if it cannot.
  virtual bool loadImage(int number, std::string_view mediaName) = 0;

  // A line for whoever looks after the program (standard error, where the
  // desktop's journal keeps it), with its time. Warnings are always written;
  // the trace of every board command only when switched on.
  virtual void logWarning(const std::string& line) = 0;
  virtual void logTrace(const std::string& line) = 0;

  // Opens the address in the default browser without waiting; result unseen.
  virtual void openUrl(const std::string& url) = 0;

  // Offers calls on the session bus: the object is registered first, then the
  // name is asked for, in the queue behind a program that holds it (never
  // taking it over). Calls made to it come as EventKind::Call events, in
  // order with everything else. A platform without a bus offers nothing.
  virtual BusClaim offerCalls(const CallOffer& /*offer*/) { return BusClaim::NoBus; }
  // Whether the offered name is this program's now.
  virtual bool ownsBusName() { return false; }
  // The one answer to a call; an id already answered (or unknown) is ignored.
  virtual void answerCall(std::uint64_t /*callId*/, const CallAnswer& /*answer*/) {}

  // Releases timers, sound, images, controls and windows; waiting events are
  // dropped, and every call not yet answered gets the offer's refusal; the bus
  // name is given up. Safe to call twice; nothing is open afterwards.
  virtual void shutdown() = 0;
};

}  // namespace tastomat
