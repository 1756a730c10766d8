// SPDX-License-Identifier: MIT
// BoardLink::ReleaseTry: the state of a release the link makes on its own, between events.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "board/board_link.h"
#include "board/monotonic.h"

namespace tastomat {

// A background release: its own socket until the release is answered, then the
// link's connection.
struct BoardLink::ReleaseTry {
  enum class Stage { Connecting, Sending, Replying };
  BoardConnection socket;
  Stage stage = Stage::Connecting;
  Nanoseconds deadline = 0;
  std::vector<std::string> commands;
  std::size_t next = 0;
  std::string reply;
};

}  // namespace tastomat
