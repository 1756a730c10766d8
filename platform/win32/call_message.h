// SPDX-License-Identifier: MIT
// The messages on the panel's call pipe (Windows): a call, "started", the answer. Plain C++.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tastomat::callMessage {

// One message is one message of the message-mode pipe: a list of UTF-8 text
// fields, each a 4-byte little-endian length followed by its bytes, nothing
// after the last. The first field names the kind:
//
//   "call"     method, then its arguments as text          command -> panel
//   "started"  (nothing)                                   panel -> command
//   "answer"   code (decimal), message, then the inputs    panel -> command
//
// A connection carries one call: the command sends "call"; the panel sends
// "started" once it takes the call out of its queue to carry it out (from then
// on it may act on the board), then one "answer", and the command closes. A
// panel may answer without "started" (a call it refuses): then it did nothing.
inline constexpr std::string_view callKind = "call";
inline constexpr std::string_view startedKind = "started";
inline constexpr std::string_view answerKind = "answer";

// Longer messages are refused whole (a call or an answer is a few hundred bytes).
inline constexpr std::size_t largestMessage = std::size_t{64} * 1024;

std::string encode(const std::vector<std::string>& fields);
// None for anything that is not a whole message: a length running past the
// end, bytes after the last field, no field, or more than largestMessage.
std::optional<std::vector<std::string>> decode(std::string_view bytes);

std::string encodeCall(const std::string& method, const std::vector<std::string>& args);
std::string encodeStarted();
std::string encodeAnswer(const CallAnswer& answer);

// What a decoded message is.
struct Decoded {
  enum class Kind { Malformed, Call, Started, Answer };
  Kind kind = Kind::Malformed;
  RemoteCall call;    // Call: method and args (id and arrival are the receiver's)
  CallAnswer answer;  // Answer
};
Decoded read(std::string_view bytes);

}  // namespace tastomat::callMessage
