// SPDX-License-Identifier: MIT
// The password's line as the companion takes it from a pipe or file, whatever reads its bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tastomat {

// No password is longer; what is beyond is not read.
inline constexpr std::size_t longestPasswordLine = 1024;

// The first line of the bytes nextByte() hands out one by one (none at the
// end or on a read error): without its LF, and without a CR before it (a file
// written on Windows). None when not a single byte came.
template <typename NextByte>
std::optional<std::string> passwordLine(NextByte nextByte) {
  std::string line;
  bool any = false;
  while (line.size() < longestPasswordLine) {
    const std::optional<char> c = nextByte();
    if (!c) {
      break;
    }
    any = true;
    if (*c == '\n') {
      break;
    }
    line += *c;
  }
  if (!any) {
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace tastomat
