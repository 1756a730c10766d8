// SPDX-License-Identifier: MIT
// The board actions of the panel's controls as plans, and one way to run them for every caller.
#include "panel/action_plan.h"

#include <algorithm>

#include "panel/input_display.h"
#include "panel/layout.h"

namespace tastomat {
namespace {

// Remote controls 1 and 2 are wired to the board; the devices and groups of
// 3 and 4 are shown without an action.
constexpr int wiredRemotes = 2;
constexpr int wiredDevices = wiredRemotes * devicesPerRemote;
static_assert(wiredDevices == requestableDevices && wiredRemotes == requestableRemotes);

// The board's outputs, as the remote controls are wired to them.
constexpr int onRowOutput = 1;
constexpr int offRowOutput = 2;
constexpr int firstChannelOutput = 3;  // channel 1; channels 2..4 follow

// The key a device button presses, when its device is wired.
std::optional<DeviceKey> deviceKeyOf(int id) {
  for (int device = 1; device <= wiredDevices; ++device) {
    for (const SocketKey key : {SocketKey::On, SocketKey::Off}) {
      if (deviceButtonId(device, key) == id) {
        return DeviceKey{device, key};
      }
    }
  }
  return std::nullopt;
}

// A group presses one key of every device of remote controls firstRemote to
// lastRemote, device by device.
struct GroupRow {
  int id;
  SocketKey key;
  int firstRemote;
  int lastRemote;
  bool queryAfterwards;
};

constexpr std::array<GroupRow, 6> groups{{
    {groupButtonId(1, SocketKey::On), SocketKey::On, 1, 1, true},
    {groupButtonId(2, SocketKey::On), SocketKey::On, 2, 2, true},
    {groupButtonId(1, SocketKey::Off), SocketKey::Off, 1, 1, true},
    {groupButtonId(2, SocketKey::Off), SocketKey::Off, 2, 2, true},
    {allRemotesButtonId(SocketKey::On), SocketKey::On, 1, wiredRemotes, false},
    {allRemotesButtonId(SocketKey::Off), SocketKey::Off, 1, wiredRemotes, false},
}};

// Every group presses wired keys only, so a plan never meets a gap.
static_assert(std::all_of(groups.begin(), groups.end(), [](const GroupRow& g) {
  return 1 <= g.firstRemote && g.firstRemote <= g.lastRemote && g.lastRemote <= wiredRemotes;
}));

const GroupRow* findGroup(int id) {
  const auto it =
      std::find_if(groups.begin(), groups.end(), [id](const GroupRow& g) { return g.id == id; });
  return it == groups.end() ? nullptr : &*it;
}

std::vector<DeviceKey> groupKeys(const GroupRow& group) {
  std::vector<DeviceKey> keys;
  for (int device = deviceAt(group.firstRemote, 1);
       device <= deviceAt(group.lastRemote, devicesPerRemote); ++device) {
    keys.push_back({device, group.key});
  }
  return keys;
}

SocketFate fateOf(PressResult result) {
  switch (result) {
    case PressResult::Done:
      return SocketFate::Switched;
    case PressResult::MayHaveSwitched:
      return SocketFate::MayHaveSwitched;
    case PressResult::NotPressed:
      break;
  }
  return SocketFate::NotSwitched;
}

bool anyRead(const InputReadings& readings) {
  const auto has = [](const Reading& r) { return r.has_value(); };
  return std::any_of(readings.analog.begin(), readings.analog.end(), has) ||
         std::any_of(readings.digital.begin(), readings.digital.end(), has);
}

// The board answered the action, but refused a command or answered it wrongly.
bool unconfirmedBy(const ActionOutcome& outcome) {
  return outcome.cause == LinkCause::CommandRefused || outcome.cause == LinkCause::UnfitReply;
}

// Something was sent for the action, or a connect made for it was taken.
bool reachedBoard(const ActionOutcome& outcome) {
  return outcome.done || outcome.accepted ||
         std::find(outcome.wentOut.begin(), outcome.wentOut.end(), true) != outcome.wentOut.end();
}

}  // namespace

std::optional<ActionPlan> planOf(int id) {
  if (const std::optional<DeviceKey> key = deviceKeyOf(id)) {
    return ActionPlan{id, {*key}, false, true};
  }
  if (const GroupRow* group = findGroup(id)) {
    return ActionPlan{id, groupKeys(*group), true, group->queryAfterwards};
  }
  if (id == controlId::queryButton) {
    return ActionPlan{id, {}, false, true};
  }
  return std::nullopt;
}

// Output 7 selects the remote control (off: 1, on: 2); output 8 stays off.
// Both end off.
KeyPress keyPressOf(const DeviceKey& k) {
  KeyPress press;
  press.selectLevel7 = remoteOf(k.device) == 2 ? 1 : 0;
  press.selectLevel8 = 0;
  press.rowOutput = k.key == SocketKey::On ? onRowOutput : offRowOutput;
  press.channelOutput = firstChannelOutput + channelOf(k.device) - 1;
  press.endLevel7 = 0;
  press.endLevel8 = 0;
  return press;
}

bool ActionResult::failed() const {
  return !allSwitched || report.inputsUnread;
}

ActionResult runPlan(const ActionPlan& plan, const BoardLink& link, ActionRunner& runner,
                     int pressDurationMs, int replyDelayMs) {
  ActionResult result;
  result.report.action = actionName(plan.controlId);
  // Once the program is to end, nothing more starts: no press, no pause
  // before one, no query. What runs ends whole.
  const auto stopHere = [&] {
    result.report.stopped = result.report.stopped || runner.stopRequested();
    return result.report.stopped;
  };
  const auto query = [&] {
    if (stopHere()) {
      result.report.inputsUnread = true;
      return;
    }
    const ActionOutcome& outcome = runner.run(queryAction(replyDelayMs));
    result.boardReached = result.boardReached || reachedBoard(outcome);
    result.report.unconfirmed = result.report.unconfirmed || unconfirmedBy(outcome);
    result.readings = readingsOf(outcome);
    result.queried = true;
    runner.readingsCame(result.readings);
    result.report.inputsUnread = !result.readings.reached;
  };

  if (plan.keys.empty()) {
    result.allSwitched = true;
    query();
    result.report.someInputsRead = anyRead(result.readings);
    return result;
  }

  // Presses the keys one after another, each followed by half a press
  // duration when asked (a group's rhythm, also after its last press). Stops
  // at the first press that does not finish, and after the press (or pause)
  // in progress when the program is to end: the keys not pressed are not
  // switched.
  std::vector<PressFate>& fates = result.report.presses;
  for (const DeviceKey& key : plan.keys) {
    fates.push_back({key.device, key.key, SocketFate::NotSwitched});
  }
  for (PressFate& fate : fates) {
    if (stopHere()) {
      break;
    }
    const DeviceKey key{fate.device, fate.key};
    runner.pressStarts(key);
    const ActionOutcome& outcome = runner.run(pressAction(keyPressOf(key), pressDurationMs));
    result.boardReached = result.boardReached || reachedBoard(outcome);
    result.report.unconfirmed = result.report.unconfirmed || unconfirmedBy(outcome);
    fate.fate = fateOf(pressResult(outcome));
    runner.pressEnded(key);
    if (fate.fate != SocketFate::Switched) {
      // Given up on a stop (a connect in flight, or a second request): told
      // as stopped, not as a broken link.
      result.report.stopped = outcome.cause == LinkCause::Cancelled && runner.stopRequested();
      break;
    }
    if (plan.pauseAfterEach && !stopHere()) {
      runner.run({LinkStep::pause(pressDurationMs / 2)});
    }
  }
  result.allSwitched = std::all_of(fates.begin(), fates.end(), [](const PressFate& p) {
    return p.fate == SocketFate::Switched;
  });
  if (!result.allSwitched) {
    // After a press that did not reach the board nothing is known of the inputs.
    result.report.inputsUnread = true;
    runner.readingsCame(InputReadings{});
  } else if (plan.queryAfterwards) {
    query();
  }
  result.report.keyMayBeHeld = link.keyState() == KeyState::MayBeHeld;
  return result;
}

ExitCode exitCodeOf(const ActionResult& result) {
  // A stop before anything went out says nothing about the board.
  const auto nothingDone = [&] {
    return result.boardReached || result.report.stopped ? ExitCode::NotDone : ExitCode::Unreachable;
  };
  const std::vector<PressFate>& presses = result.report.presses;
  if (presses.empty()) {
    return result.readings.reached ? ExitCode::Done : nothingDone();
  }
  if (result.allSwitched) {
    return ExitCode::Done;  // the sockets switched; a query after them may have failed
  }
  const bool anyKeyDown = std::any_of(presses.begin(), presses.end(), [](const PressFate& p) {
    return p.fate != SocketFate::NotSwitched;
  });
  return anyKeyDown ? ExitCode::MayHaveSwitched : nothingDone();
}

std::array<std::string, 4> inputTexts(const InputReadings& readings, const InputDisplay& display) {
  std::array<std::string, 4> texts;
  const std::size_t rows = readings.analog.size();
  for (std::size_t row = 0; row < rows; ++row) {
    texts[row] = readings.analog[row] ? display.analogValue[row] : noAnalogReading;
    texts[rows + row] = readings.digital[row] ? display.digitalState[row] : noDigitalReading;
  }
  return texts;
}

std::array<std::string, 4> inputTexts(const InputReadings& readings,
                                      const PanelSettings& settings) {
  InputDisplay display;
  takeReadings(readings, display, settings);
  return inputTexts(readings, display);
}

}  // namespace tastomat
