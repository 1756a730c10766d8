// SPDX-License-Identifier: MIT
// ActionPlan: what a board action of the panel does (which keys, a query afterwards), and running
// it on a link without a window: shared by the panel's clicks and calls and the companion command.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/board_link.h"
#include "board/input_query.h"
#include "board/key_press.h"
#include "panel/action_report.h"
#include "panel/board_request.h"
#include "panel/input_display.h"
#include "panel/panel_settings.h"

namespace tastomat {

struct DeviceKey {
  int device;
  SocketKey key;
};

// The keys of a device button, group button or the query button, in order.
struct ActionPlan {
  int controlId = 0;
  std::vector<DeviceKey> keys;  // empty: the query alone
  bool pauseAfterEach = false;  // a group's rhythm: half a press duration after each press
  bool queryAfterwards = false;
};

// The plan of a control's board action; none for a control without one.
std::optional<ActionPlan> planOf(int controlId);

// The board outputs of a wired device's key.
KeyPress keyPressOf(const DeviceKey& key);

// What running a plan needs of whoever runs it.
class ActionRunner {
 public:
  virtual ~ActionRunner() = default;
  // Runs one action on the link to its end.
  virtual const ActionOutcome& run(LinkAction action) = 0;
  // Around each key press (the panel greys the key's button).
  virtual void pressStarts(const DeviceKey& /*key*/) {}
  virtual void pressEnded(const DeviceKey& /*key*/) {}
  // Asked before each press, pause and query: the program is to end, so
  // nothing more starts (what runs ends whole).
  virtual bool stopRequested() = 0;
  // After the query: the panel shows what was read.
  virtual void readingsCame(const InputReadings& /*readings*/) {}
};

struct ActionResult {
  // What the user is told when not all went well (ActionReport's rules).
  ActionReport report;
  // Every key pressed and its socket switched; true for the query alone.
  bool allSwitched = false;
  // The query's readings (none when no query ran).
  InputReadings readings;
  bool queried = false;
  // The board took a connect or a command for the action at some point.
  bool boardReached = false;
  // Whether anything was not as asked (then report says what).
  bool failed() const;
};

// Presses the plan's keys one after another (a group stops at the first press
// that does not finish), then, when every key was pressed, reads the inputs if
// the plan asks. Once the runner says stop, no press, pause or query starts:
// the action ends after the press or pause in progress, with no query.
ActionResult runPlan(const ActionPlan& plan, const BoardLink& link, ActionRunner& runner,
                     int pressDurationMs, int replyDelayMs);

// How it ended, for a script.
ExitCode exitCodeOf(const ActionResult& result);

// The four inputs as the display shows them after an action's readings: the
// two analog values in volts ("2,50") and the two digital states ("OFFEN",
// "GESCHLOSSEN"); "--.--" and "---" where the action read none.
std::array<std::string, 4> inputTexts(const InputReadings& readings, const InputDisplay& display);
// The same as a display that showed nothing before would show them (a run
// without the panel's window).
std::array<std::string, 4> inputTexts(const InputReadings& readings, const PanelSettings& settings);

}  // namespace tastomat
