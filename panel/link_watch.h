// SPDX-License-Identifier: MIT
// LinkWatch: tells the user when the board cannot be reached, and spaces out the automatic query's
// tries.
#pragma once

#include <cstdint>

#include "board/monotonic.h"
#include "platform/platform.h"

namespace tastomat {

namespace linkTexts {
inline constexpr const char* problemTitle = "AVR-NET-IO: Problem";
inline constexpr const char* linkLost =
    "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Aktion wurde nicht ausgeführt!";
// A press whose key-down command reached the board before the link broke.
inline constexpr const char* mayHaveSwitched =
    "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Steckdose hat möglicherweise "
    "geschaltet. Die Taste wird losgelassen, sobald das Board wieder erreichbar ist.";
// The same, once the key has been let go on a new connection.
inline constexpr const char* mayHaveSwitchedReleased =
    "Die Verbindung zum AVR-NET-IO-Board ist unterbrochen. Die Steckdose hat möglicherweise "
    "geschaltet. Die Taste ist wieder losgelassen.";
}  // namespace linkTexts

// An unplugged board must not keep the program busy: after a failed automatic
// query the next one waits, twice as long after each failure, up to a minute.
inline constexpr int firstRetryMs = 2000;
inline constexpr int longestRetryMs = 60'000;

class LinkWatch {
 public:
  // An action of the user could not reach the board: the user is told, except
  // for a click that was already waiting when the same message was last shown
  // (a run of clicks that fail the same way gets one box). No box once the
  // user has asked to close.
  void userActionFailed(Platform& platform, const char* text, std::uint64_t eventSerial);
  // An automatic query (poll tick or the first query) could not reach the
  // board: told once until the board answers again; the next try backs off.
  // `now` on the board link's monotonic clock.
  void automaticQueryFailed(Platform& platform, Nanoseconds now);
  // Whether an automatic query may try to reach a board that is not connected.
  // (A user action always tries at once.)
  bool automaticQueryMayTry(Nanoseconds now) const;
  // The board answered: the trouble is over.
  void boardAnswered();

 private:
  static void show(Platform& platform, const char* text);

  bool told_ = false;
  const char* lastText_ = nullptr;
  std::uint64_t quietUpTo_ = 0;  // events queued up to the last box
  int retryMs_ = 0;              // 0: no back-off
  Nanoseconds nextTry_ = 0;
};

}  // namespace tastomat
