// SPDX-License-Identifier: MIT
// The ActionTable over the layout's ids: key presses, groups of them, query, home page.
#include "panel/action_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "board/input_query.h"
#include "board/key_press.h"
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

// The key's own button is greyed for the length of its press.
PressResult pressKey(const DeviceKey& key, ActionContext& c) {
  const int id = deviceButtonId(key.device, key.key);
  c.platform.setEnabled(id, false);
  const PressResult result = pressResult(
      runOnLink(c.platform, c.link, pressAction(keyPressOf(key), c.pressDurationMs)));
  c.platform.setEnabled(id, true);
  return result;
}

bool queryAndShow(ActionContext& c) {
  const InputReadings readings =
      readingsOf(runOnLink(c.platform, c.link, queryAction(c.settings.replyDelayMs)));
  showReadings(readings, c.display, c.settings, c.platform);
  return readings.reached;
}

// After a press that did not reach the board nothing is known of the inputs.
void showNoReadings(ActionContext& c) {
  showReadings(InputReadings{}, c.display, c.settings, c.platform);
}

// What the user is told of an action that did not reach the board: a press
// whose key may have gone down may have switched its socket.
const char* failureText(PressResult result, const BoardLink& link) {
  if (result != PressResult::MayHaveSwitched) {
    return linkTexts::linkLost;
  }
  return link.keyState() == KeyState::MayBeHeld ? linkTexts::mayHaveSwitched
                                                : linkTexts::mayHaveSwitchedReleased;
}

void tell(ActionContext& c, bool reached, PressResult result = PressResult::NotPressed) {
  if (reached) {
    c.watch.boardAnswered();
  } else {
    c.watch.userActionFailed(c.platform, failureText(result, c.link), c.eventSerial);
  }
}

}  // namespace

void dispatch(int id, ActionContext& c) {
  if (const std::optional<DeviceKey> key = deviceKeyOf(id)) {
    playClick(c.platform, c.click);
    const PressResult result = pressKey(*key, c);
    bool reached = result == PressResult::Done;
    if (reached) {
      reached = queryAndShow(c);
    } else {
      showNoReadings(c);
    }
    tell(c, reached, result);
  } else if (const GroupRow* group = findGroup(id)) {
    playClick(c.platform, c.click);
    PressResult result = PressResult::Done;
    for (int device = deviceAt(group->firstRemote, 1);
         device <= deviceAt(group->lastRemote, devicesPerRemote); ++device) {
      result = pressKey(DeviceKey{device, group->key}, c);
      if (result != PressResult::Done) {
        showNoReadings(c);
        break;
      }
      if (c.platform.terminationRequested()) {
        break;  // the program ends after the press in progress, with no key held
      }
      runOnLink(c.platform, c.link, {LinkStep::pause(c.pressDurationMs / 2)});  // also after the last
    }
    bool reached = result == PressResult::Done;
    if (reached && group->queryAfterwards) {
      reached = queryAndShow(c);
    }
    tell(c, reached, result);
  } else if (id == controlId::queryButton) {
    playClick(c.platform, c.click);
    tell(c, queryAndShow(c));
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
  if (queryAndShow(c)) {
    c.watch.boardAnswered();
  } else {
    c.watch.automaticQueryFailed(c.platform);
  }
}

}  // namespace tastomat
