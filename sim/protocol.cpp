// SPDX-License-Identifier: MIT
// The board's command language: what a command means and what the board answers.
#include "sim/protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace tastomat::sim {
namespace {

// Only space and tab are blank here; a stray CR left in a command makes its keyword unknown or its
// argument malformed.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && isBlank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Plain decimal digits only: from_chars alone would also take a leading minus.
std::optional<int> parseNumber(std::string_view s) {
  // Requiring a digit first rejects "-1", "+1" and the empty string, which from_chars would treat
  // differently.
  if (s.empty() || s.front() < '0' || s.front() > '9') {
    return std::nullopt;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Trailing text such as "1\r" is refused, and overflow such as "99999999999" sets ec; both give
  // nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return value;
}

struct Keyword {
  std::string_view name;
  CommandKind kind;
  // Highest index the keyword accepts; the lowest is always 1.
  int maxIndex;
};
constexpr Keyword keywords[] = {
    {"setport", CommandKind::SetPort, DeviceModel::outputCount},
    {"getadc", CommandKind::GetAdc, 2},
    {"getport", CommandKind::GetPort, 2},
};

}  // namespace

Command parseCommand(std::string_view text) {
  text = trim(text);
  // The keyword runs to the first space or tab, or is the whole text. Example: " SETPORT  3.1"
  // gives word "SETPORT" and argument "3.1".
  const std::string_view word = text.substr(0, text.find_first_of(" \t"));
  const std::string_view argument = trim(text.substr(word.size()));
  const auto keyword = std::ranges::find_if(
      keywords, [word](const Keyword& k) { return equalsIgnoreCase(word, k.name); });
  if (keyword == std::end(keywords)) {
    // A default Command is UnknownCommand; empty text gives an empty word, which also lands here.
    return {};
  }
  const Command bad{CommandKind::BadArgument};
  Command command;
  std::string_view indexText = argument;
  if (keyword->kind == CommandKind::SetPort) {
    // "3.1" splits into index "3" and level "1"; leading zeros parse, so "3.01" sets level 1,
    // while "3.2" is BadArgument.
    const std::size_t point = argument.find('.');
    if (point == std::string_view::npos) {
      return bad;
    }
    indexText = argument.substr(0, point);
    const std::optional<int> level = parseNumber(argument.substr(point + 1));
    if (!level || *level > 1) {
      return bad;
    }
    command.level = *level;
  }
  const std::optional<int> index = parseNumber(indexText);
  // Also covers GETADC and GETPORT with no argument: an empty indexText gives BadArgument.
  if (!index || *index < 1 || *index > keyword->maxIndex) {
    return bad;
  }
  command.kind = keyword->kind;
  command.index = *index;
  return command;
}

// Only SetPort touches the model, and its reply is ACK whatever setOutput returns; GETPORT reports
// any nonzero input as 1.
Answer carryOut(const Command& command, const BoardInputs& inputs, DeviceModel& model) {
  Answer answer;
  switch (command.kind) {
    case CommandKind::SetPort:
      answer.started = model.setOutput(command.index, command.level == 1);
      answer.reply = ackReply;
      break;
    case CommandKind::GetAdc:
      answer.reply = std::to_string(command.index == 1 ? inputs.adc1 : inputs.adc2) + "\r\n";
      break;
    case CommandKind::GetPort:
      answer.reply = (command.index == 1 ? inputs.port1 : inputs.port2) != 0 ? "1\r\n" : "0\r\n";
      break;
    case CommandKind::BadArgument:
      answer.reply = badArgumentReply;
      break;
    case CommandKind::UnknownCommand:
      answer.reply = unknownCommandReply;
      break;
  }
  return answer;
}

}  // namespace tastomat::sim
