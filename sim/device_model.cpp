// SPDX-License-Identifier: MIT
// The K8IO outputs wired to the remote controls' keys: which socket a press switches.
#include "sim/device_model.h"

#include <algorithm>
#include <cstdio>

namespace tastomat::sim {
namespace {

// Channel n (1..4) sits on output 2 + n, so channel 1 is output 3 and channel 4 is output 6.
constexpr int firstChannelOutput = 3;
constexpr int channelsPerRemote = 4;

struct RowOutput {
  int output;
  KeyRow row;
};
constexpr RowOutput rowOutputs[] = {{1, KeyRow::Ein}, {2, KeyRow::Aus}};

}  // namespace

std::string describe(const KeyPressed& key) {
  char text[40];
  std::snprintf(text, sizeof text, "Device %02d: %s", key.device(),
                key.row == KeyRow::Ein ? "EIN" : "AUS");
  return text;
}

int DeviceModel::remote() const {
  // Output 7 adds 1 and output 8 adds 2: with 7 high and 8 low the remote is 2, and with both high
  // it is 4.
  return 1 + (level(7) ? 1 : 0) + (level(8) ? 2 : 0);
}

std::vector<KeyPressed> DeviceModel::heldKeys() const {
  std::vector<KeyPressed> keys;
  for (const RowOutput& row : rowOutputs) {
    if (!level(row.output)) {
      continue;
    }
    for (int channel = 1; channel <= channelsPerRemote; ++channel) {
      if (level(firstChannelOutput + channel - 1)) {
        keys.push_back({remote(), row.row, channel});
      }
    }
  }
  return keys;
}

std::vector<KeyPressed> DeviceModel::setOutput(int output, bool newLevel) {
  // An output outside 1..8 changes no level and starts no key.
  if (output < 1 || output > outputCount) {
    return {};
  }
  const std::vector<KeyPressed> before = heldKeys();
  levels_[static_cast<std::size_t>(output - 1)] = newLevel;
  std::vector<KeyPressed> started;
  for (const KeyPressed& key : heldKeys()) {
    // Only keys not held before the change count, so a held key never switches its socket twice.
    // Changing the remote also starts keys: with outputs 1 and 3 high, raising output 7 turns held
    // key Device 01 EIN into Device 05 EIN, which is new and switches socket 5 on.
    if (std::find(before.begin(), before.end(), key) == before.end()) {
      started.push_back(key);
      sockets_[static_cast<std::size_t>(key.device() - 1)] = key.row == KeyRow::Ein;
    }
  }
  return started;
}

}  // namespace tastomat::sim
