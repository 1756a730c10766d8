// SPDX-License-Identifier: MIT
// The names of the board actions and the texts that tell what a broken action did.
#include "panel/action_report.h"

#include <algorithm>
#include <cstddef>

#include "panel/action_table.h"

namespace tastomat {
namespace {

namespace texts = reportTexts;

// What became of a press, as said after its device's name.
std::string fateWords(const PressFate& press) {
  // A press that did not switch gets one fixed phrase. Any other press gets the switched-on or
  // switched-off phrase from its key, with the "maybe" prefix first when the fate is
  // MayHaveSwitched.
  if (press.fate == SocketFate::NotSwitched) {
    return std::string(texts::notSwitched);
  }
  std::string words(press.fate == SocketFate::MayHaveSwitched ? texts::maybe : "");
  words += press.key == SocketKey::On ? texts::switchedOn : texts::switchedOff;
  return words;
}

// Devices next to each other read as a range once a list would get long (a
// group of all remote controls that broke early leaves seven unswitched).
std::string deviceList(const std::vector<int>& devices) {
  // The predicate flags the first pair whose second value is not one more than the first. Reaching
  // the end therefore means each neighbour is the next number up: 3,4,5 counts as a run, but 3,4,6
  // and 5,4,3 do not.
  const bool adjacent = std::adjacent_find(devices.begin(), devices.end(), [](int a, int b) {
                          return b != a + 1;
                        }) == devices.end();
  // Only three or more consecutive devices become "first bis last". Two neighbours stay a list
  // joined by " und ".
  if (devices.size() >= 3 && adjacent) {
    return deviceName(devices.front()) + std::string(texts::rangeTo) + deviceName(devices.back());
  }
  std::string list;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) {
      // Only the last name is joined with " und " and all earlier ones with a comma. For devices
      // 1, 2 and 4, that gives "1, 2 und 4".
      list += i + 1 == devices.size() ? texts::listAnd : texts::listComma;
    }
    list += deviceName(devices[i]);
  }
  return list;
}

void addLine(std::string& text, std::string_view line) {
  text += texts::newLine;
  text += line;
}

// One sentence per run of presses with the same fate, in the order pressed.
void addFates(std::string& text, const std::vector<PressFate>& presses) {
  // Presses are grouped by equal fate text, which includes the key. An On press and an Off press
  // never share a sentence, and equal fates that are not next to each other give separate
  // sentences. The inner loop starts at run itself, so each sentence has at least one device and
  // run always moves on.
  for (auto run = presses.begin(); run != presses.end();) {
    const std::string words = fateWords(*run);
    std::vector<int> devices;
    auto next = run;
    for (; next != presses.end() && fateWords(*next) == words; ++next) {
      devices.push_back(next->device);
    }
    const std::string_view was = devices.size() == 1 ? texts::wasOne : texts::wasMany;
    addLine(text, deviceList(devices) + std::string(was) + words);
    run = next;
  }
}

}  // namespace

std::string actionName(int id) {
  if (!hasBoardAction(id)) {
    return {};
  }
  if (id == controlId::queryButton) {
    return std::string(texts::queryName);
  }
  // Only ids that planOf accepts get this far. Each key is checked against the device buttons, the
  // group buttons and the all-remotes button; no match after both keys gives an empty name.
  for (const SocketKey key : {SocketKey::On, SocketKey::Off}) {
    for (int device = 1; device <= deviceCount; ++device) {
      if (deviceButtonId(device, key) == id) {
        return deviceName(device) + " " + keyCaption(key);
      }
    }
    for (int remote = 1; remote <= remoteControls; ++remote) {
      if (groupButtonId(remote, key) == id) {
        return groupButtonCaption(remote, key);
      }
    }
    if (allRemotesButtonId(key) == id) {
      return allRemotesButtonCaption(key);
    }
  }
  return {};
}

std::string failureMessage(const ActionReport& report) {
  // The opening sentence follows a fixed priority: a stop request first, then a refusal by the
  // board, and a broken link only when neither applies.
  std::string text(report.stopped       ? texts::stopped
                   : report.unconfirmed ? texts::unconfirmed
                                        : texts::linkBroken);
  // An automatic query gets only the opening sentence plus the inputs-unknown sentence. It has no
  // action line and no press fates, since nobody asked for it.
  if (report.automatic) {
    text += ' ';
    text += texts::automaticInputsUnread;
    return text;
  }
  const auto fated = [&](SocketFate fate) {
    return std::any_of(report.presses.begin(), report.presses.end(),
                       [fate](const PressFate& p) { return p.fate == fate; });
  };
  const bool pressed = !report.presses.empty();
  const bool mayHaveSwitched = fated(SocketFate::MayHaveSwitched);
  // "Nothing done" needs two things. First, no press switched or may have. Second, either presses
  // existed (so all of them were NotSwitched) or a query failed without reading any input. A query
  // that read some inputs is not "nothing done" and instead gets the partly-read line.
  const bool nothingDone = !fated(SocketFate::Switched) && !mayHaveSwitched &&
                           (pressed || (report.inputsUnread && !report.someInputsRead));
  if (nothingDone) {
    text += ' ';
    text += texts::notDone;
  }
  addLine(text, std::string(texts::actionPrefix) + report.action);
  if (!nothingDone) {
    addFates(text, report.presses);
  }
  // The held-key text wins over the released text. "Released" is only said when some press may
  // have switched.
  if (pressed && report.keyMayBeHeld) {
    addLine(text, report.keyHeldText);
  } else if (mayHaveSwitched) {
    addLine(text, texts::keyReleased);
  }
  // The unread-inputs line appears only after presses that did something. Without presses, only a
  // partial read is mentioned, because the opening sentence already covers a query that read
  // nothing.
  if (pressed && !nothingDone && report.inputsUnread) {
    addLine(text, texts::inputsUnread);
  } else if (!pressed && report.someInputsRead) {
    addLine(text, texts::inputsPartlyRead);
  }
  return text;
}

}  // namespace tastomat
