// SPDX-License-Identifier: MIT
// ReplyCheck: whether a reply is one that its command allows, a refusal, or something else.
#pragma once

#include <string_view>

#include "board/link_cause.h"

namespace tastomat {

// What a command's reply says:
//  - `setport`: "ACK";
//  - `GETADC`: a count of the board's 10-bit converter, 0 to 1023;
//  - `GETPORT`: "0" or "1";
// each with its line end (CR LF, or LF alone). "NAK" and whatever follows it
// is the board refusing the command: it did not carry it out. Any other text,
// and a reply cut off before its line end, is unfit. A command of none of
// these kinds allows any reply.
// Gives None for a fitting reply, CommandRefused or UnfitReply.
LinkCause checkReply(std::string_view command, std::string_view reply);

// What a fitting reply to the command is, for a log line ("ACK", "a count
// from 0 to 1023", "0 or 1"); empty for a command that allows any.
std::string_view fittingReplyText(std::string_view command);

// Whether a failed command switches an output (a `setport`): then what comes
// after it in its action relies on it and does not run. A query's failure
// costs only its own reading.
bool switchesOutput(std::string_view command);

}  // namespace tastomat
