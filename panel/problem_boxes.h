// SPDX-License-Identifier: MIT
// ProblemBoxes: whether a failure of the board gets a message box now, or a log line only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace tastomat {

namespace linkTexts {
inline constexpr const char* problemTitle = "AVR-NET-IO: Problem";
inline constexpr const char* linkLost =
    "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Aktion wurde nicht ausgeführt!";
}  // namespace linkTexts

// Decides when a failure of the board gets the message box "AVR-NET-IO:
// Problem": for each action of the user, once per outage for the automatic
// queries, never for calls of other programs or once the program is to end.
class ProblemBoxes {
 public:
  // An action of the user could not reach the board: the user is told, except
  // for a click that was already waiting when the same message was last shown
  // (a run of clicks that fail the same way gets one box). No box once the
  // user has asked to close.
  void userActionFailed(Platform& platform, const std::string& text, std::uint64_t eventSerial);
  // An automatic query (poll tick or the first query) could not reach the
  // board: told once until the board answers again, so no more than one such
  // box stands at a time.
  void automaticQueryFailed(Platform& platform, const std::string& text);
  // A call of another program could not be carried out in full: the caller
  // is answered with the text, and the log keeps it; nobody here asked, so
  // no box.
  void callFailed(Platform& platform, const std::string& text);
  // The board answered: the trouble is over.
  void boardAnswered();

 private:
  static void show(Platform& platform, const std::string& text);

  bool told_ = false;
  std::string lastText_;         // of the last box; empty: none since the board answered
  std::uint64_t quietUpTo_ = 0;  // events queued up to the last box
};

}  // namespace tastomat
