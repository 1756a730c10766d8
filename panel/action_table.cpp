// SPDX-License-Identifier: MIT
// The ActionTable over the layout's ids: key presses, groups of them, query, home page.
#include "panel/action_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/input_query.h"
#include "board/key_press.h"
#include "panel/action_report.h"
#include "panel/layout.h"
#include "panel/link_driver.h"

namespace tastomat {
namespace {

// Remote controls 1 and 2 are wired to the board; the devices and groups of
// 3 and 4 are shown without an action.
constexpr int wiredRemotes = 2;
constexpr int wiredDevices = wiredRemotes * devicesPerRemote;

// The board's outputs, as the remote controls are wired to them.
constexpr int onRowOutput = 1;
constexpr int offRowOutput = 2;
constexpr int firstChannelOutput = 3;  // channel 1; channels 2..4 follow

struct DeviceKey {
  int device;
  SocketKey key;
};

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

// Every group presses wired keys only, so dispatch never meets a gap.
static_assert(std::all_of(groups.begin(), groups.end(), [](const GroupRow& g) {
  return 1 <= g.firstRemote && g.firstRemote <= g.lastRemote && g.lastRemote <= wiredRemotes;
}));

const GroupRow* findGroup(int id) {
  const auto it =
      std::find_if(groups.begin(), groups.end(), [id](const GroupRow& g) { return g.id == id; });
  return it == groups.end() ? nullptr : &*it;
}

// An action of the panel's on the link; a close request made meanwhile is
// shown at once.
const ActionOutcome& runAction(ActionContext& c, LinkAction action) {
  return runOnLink(c.platform, c.link, std::move(action), OnTermination::GiveUpConnect,
                   [&c] { c.closing.update(); });
}

// The key's own button is greyed for the length of its press (and stays so
// once the program is to end after the action).
PressResult pressKey(const DeviceKey& key, ActionContext& c) {
  const int id = deviceButtonId(key.device, key.key);
  c.platform.setEnabled(id, false);
  const PressResult result =
      pressResult(runAction(c, pressAction(keyPressOf(key), c.pressDurationMs)));
  c.closing.update();
  if (!c.closing.shown()) {
    c.platform.setEnabled(id, true);
  }
  return result;
}

// Each input shows what this query read; one whose reply never came shows no
// reading. The same for a query that was clicked, that follows a press, or
// that nobody asked for.
InputReadings queryAndShow(ActionContext& c) {
  InputReadings readings = readingsOf(runAction(c, queryAction(c.settings.replyDelayMs)));
  showReadings(readings, c.display, c.settings, c.platform);
  return readings;
}

bool anyRead(const InputReadings& readings) {
  return std::any_of(readings.analog.begin(), readings.analog.end(),
                     [](const Reading& r) { return r.has_value(); }) ||
         std::any_of(readings.digital.begin(), readings.digital.end(),
                     [](const Reading& r) { return r.has_value(); });
}

// After a press that did not reach the board nothing is known of the inputs.
void showNoReadings(ActionContext& c) {
  showReadings(InputReadings{}, c.display, c.settings, c.platform);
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

// Presses the keys one after another, each followed by half a press duration
// when asked (a group's rhythm, also after its last press). Stops at the first
// press that does not finish, and after the press in progress when the
// program is to end: the keys not pressed are not switched.
std::vector<PressFate> pressInTurn(const std::vector<DeviceKey>& keys, bool pauseAfterEach,
                                   ActionContext& c) {
  std::vector<PressFate> fates;
  fates.reserve(keys.size());
  for (const DeviceKey& key : keys) {
    fates.push_back({key.device, key.key, SocketFate::NotSwitched});
  }
  for (PressFate& fate : fates) {
    fate.fate = fateOf(pressKey(DeviceKey{fate.device, fate.key}, c));
    if (fate.fate != SocketFate::Switched || c.platform.terminationRequested()) {
      break;
    }
    if (pauseAfterEach) {
      runAction(c, {LinkStep::pause(c.pressDurationMs / 2)});
    }
  }
  return fates;
}

// A press or a group: the keys, then (when asked, and only when every key was
// pressed) the inputs. Whatever did not work out is told as it was.
void pressAndTell(int id, const std::vector<DeviceKey>& keys, bool pauseAfterEach,
                  bool queryAfterwards, ActionContext& c) {
  ActionReport report;
  report.action = actionName(id);
  report.presses = pressInTurn(keys, pauseAfterEach, c);
  const bool allSwitched =
      std::all_of(report.presses.begin(), report.presses.end(),
                  [](const PressFate& p) { return p.fate == SocketFate::Switched; });
  if (!allSwitched) {
    showNoReadings(c);
    report.inputsUnread = true;
  } else if (queryAfterwards) {
    report.inputsUnread = !queryAndShow(c).reached;
  }
  if (allSwitched && !report.inputsUnread) {
    c.watch.boardAnswered();
    return;
  }
  report.keyMayBeHeld = c.link.keyState() == KeyState::MayBeHeld;
  c.watch.userActionFailed(c.platform, failureMessage(report), c.eventSerial);
}

std::vector<DeviceKey> groupKeys(const GroupRow& group) {
  std::vector<DeviceKey> keys;
  for (int device = deviceAt(group.firstRemote, 1);
       device <= deviceAt(group.lastRemote, devicesPerRemote); ++device) {
    keys.push_back({device, group.key});
  }
  return keys;
}

}  // namespace

void dispatch(int id, ActionContext& c) {
  if (const std::optional<DeviceKey> key = deviceKeyOf(id)) {
    playClick(c.platform, c.click);
    pressAndTell(id, {*key}, false, true, c);
  } else if (const GroupRow* group = findGroup(id)) {
    playClick(c.platform, c.click);
    pressAndTell(id, groupKeys(*group), true, group->queryAfterwards, c);
  } else if (id == controlId::queryButton) {
    playClick(c.platform, c.click);
    const InputReadings readings = queryAndShow(c);
    if (readings.reached) {
      c.watch.boardAnswered();
    } else {
      ActionReport report;
      report.action = actionName(id);
      report.inputsUnread = true;
      report.someInputsRead = anyRead(readings);
      c.watch.userActionFailed(c.platform, failureMessage(report), c.eventSerial);
    }
  } else if (id == controlId::homePageButton) {
    playClick(c.platform, c.click);
    c.platform.openUrl(std::string(homePageUrl));
  }
}

bool hasBoardAction(int id) {
  return deviceKeyOf(id).has_value() || findGroup(id) != nullptr || id == controlId::queryButton;
}

void automaticQuery(ActionContext& c, AutomaticQuery which) {
  if (which == AutomaticQuery::Tick && !c.link.mayTryOnItsOwn()) {
    return;  // the board is away: the link's back-off says when to try again
  }
  if (c.platform.closeRequested()) {
    return;  // the program is about to end: nothing new starts
  }
  if (queryAndShow(c).reached) {
    c.watch.boardAnswered();
  } else {
    ActionReport report;
    report.automatic = true;
    report.inputsUnread = true;
    c.watch.automaticQueryFailed(c.platform, failureMessage(report));
  }
}

}  // namespace tastomat
