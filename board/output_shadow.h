// SPDX-License-Identifier: MIT
// OutputShadow: which K8IO outputs the panel may have left on, so a held key can be released.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tastomat {

// Outputs 1 and 2 are the key rows, 3 to 6 the channels: a key is held while a
// row output and a channel output are both on. The board has no watchdog, so
// whatever the panel set stays set; the shadow errs on the side of "may be on":
// a setport to 1 counts once it went out whole (answered or not, refused or
// not), a setport to 0 only once the board acknowledged it with ACK: a refused,
// unanswered or wrongly answered release leaves the output "may be on".
class OutputShadow {
 public:
  static constexpr int firstRow = 1;
  static constexpr int lastRow = 2;
  static constexpr int firstChannel = 3;
  static constexpr int lastChannel = 6;

  // Every key output may be on: what a new run knows of a board that an
  // earlier run (crashed, killed, cut off) may have left in the middle of a press.
  void keyOutputsUnknown();
  // A setport command went out whole / the board acknowledged it (ACK).
  // Other commands are ignored.
  void sent(std::string_view command);
  void acknowledged(std::string_view command);

  bool mayBeOn(int output) const;
  // Any row or channel output may be on.
  bool anyKeyOutputMayBeOn() const;

  // The commands that release every key output that may be on: the channels
  // first (the key lets go), then the rows.
  std::vector<std::string> releaseCommands() const;

 private:
  std::array<bool, 9> mayBeOn_{};  // index = output 1..8
};

}  // namespace tastomat
