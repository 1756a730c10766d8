// SPDX-License-Identifier: MIT
// The board's command texts, byte for byte.
#include "board/commands.h"

#include <charconv>

namespace tastomat {

// Builds the text that parseSetport reads back. For example, output 3 and level 1 give "setport
// 3.1" followed by the five terminator bytes. Both numbers are written in plain decimal by
// std::to_string.
std::string setportCommand(int output, int level) {
  std::string text = "setport ";
  text += std::to_string(output);
  text += '.';
  text += std::to_string(level);
  text += CommandTerminator;
  return text;
}

std::optional<SetportArgs> parseSetport(std::string_view command) {
  constexpr std::string_view keyword = "setport ";
  // The lowercase keyword with its trailing space and the literal terminator must both be there.
  // Any other text is no setport.
  if (!command.starts_with(keyword) || !command.ends_with(CommandTerminator)) {
    return std::nullopt;
  }
  command.remove_prefix(keyword.size());
  command.remove_suffix(CommandTerminator.size());
  // The first '.' splits output from level.
  const std::size_t point = command.find('.');
  if (point == std::string_view::npos) {
    return std::nullopt;
  }
  SetportArgs args;
  const char* outputEnd = command.data() + point;
  const char* levelEnd = command.data() + command.size();
  const auto output = std::from_chars(command.data(), outputEnd, args.output);
  const auto level = std::from_chars(outputEnd + 1, levelEnd, args.level);
  // Each number must fill its part exactly. With "3.1x" the level stops short of the end, and with
  // "3.1.0" it stops at the second point. An empty part or one too big for int also fails.
  if (output.ec != std::errc{} || output.ptr != outputEnd || level.ec != std::errc{} ||
      level.ptr != levelEnd) {
    return std::nullopt;
  }
  return args;
}

}  // namespace tastomat
