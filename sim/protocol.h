// SPDX-License-Identifier: MIT
// The board's command language: what a command means and what the board answers.
#pragma once

#include "sim/device_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace tastomat::sim {

// UnknownCommand: the first word is no keyword the board knows. BadArgument:
// the keyword is known, what follows it is not a valid argument.
enum class CommandKind { SetPort, GetAdc, GetPort, UnknownCommand, BadArgument };

struct Command {
  CommandKind kind = CommandKind::UnknownCommand;
  int index = 0;  // output 1..8 for SetPort, input 1..2 for GetAdc and GetPort
  int level = 0;  // SetPort only: 0 or 1
  bool operator==(const Command&) const = default;
};

// Parses one command without its terminator: "SETPORT n.v", "GETADC n",
// "GETPORT n". Keywords in any case; spaces and tabs around the words are
// allowed. An unknown first word is UnknownCommand; a known one with a missing,
// malformed or out-of-range argument is BadArgument.
Command parseCommand(std::string_view text);

// The values the board reports for its inputs. An input with nothing wired to
// it reads 1.
struct BoardInputs {
  int adc1 = 0;
  int adc2 = 0;
  int port1 = 1;
  int port2 = 1;
};

// The firmware's replies, each ended by CR LF.
inline constexpr std::string_view ackReply = "ACK\r\n";
inline constexpr std::string_view badArgumentReply = "NAK ARGUMENT\r\n";
inline constexpr std::string_view unknownCommandReply = "NAK COMMAND\r\n";

struct Answer {
  std::string reply;                // "ACK\r\n", "512\r\n", "1\r\n", "NAK COMMAND\r\n", ...
  std::vector<KeyPressed> started;  // key presses that this command began
};

// What the board says to a command it refuses, carrying out nothing.
inline Answer refusal() {
  return {std::string(unknownCommandReply), {}};
}

// Carries out a command on the model and gives the board's reply.
Answer carryOut(const Command& command, const BoardInputs& inputs, DeviceModel& model);

}  // namespace tastomat::sim
