// SPDX-License-Identifier: MIT
// LastRelease: one bounded try to let go of a key that may be down when the program ends unasked.
#pragma once

#include "board/board_link.h"

namespace tastomat {

// The board has no watchdog: a key left down stays down. The program may end
// in ways it does not choose: Qt's X11 plugin calls exit() when the display
// connection is lost (a logout, an X server gone), and std::terminate ends it
// on a fault. While this lives, either makes one bounded try (one connect and
// the release's replies, each within its time-out) to switch the key outputs
// off, without Qt and without a window. One at a time.
class LastRelease {
 public:
  explicit LastRelease(BoardLink& link);
  LastRelease(const LastRelease&) = delete;
  LastRelease& operator=(const LastRelease&) = delete;
  ~LastRelease();
};

// The try itself: when a key may be down, the link is closed and one new
// connection releases it. True when nothing is left held, as far as known.
bool releaseLastKey(BoardLink& link);

}  // namespace tastomat
