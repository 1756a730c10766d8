// SPDX-License-Identifier: MIT
// LinkCause: errno to cause, and the names the log shows.
#include "board/link_cause.h"

#include <cerrno>
#include <cstring>

namespace tastomat {
namespace {

// These four errors count as no route to the board, for a connect as well as for an open stream.
bool isUnreachable(int error) {
  return error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN || error == ENETDOWN;
}

// Errors that mean the open connection is gone, whichever call met them.
LinkCause streamCause(int error, LinkCause otherwise) {
  // A peer reset met by a receive, or a write to a closed stream (EPIPE), both mean the board
  // reset the link.
  if (error == ECONNRESET || error == EPIPE) {
    return LinkCause::Reset;
  }
  // On a connection that was already open, ETIMEDOUT means the kernel gave up on it. This differs
  // from a connect's time-out.
  if (error == ETIMEDOUT) {
    return LinkCause::StoppedAnswering;
  }
  // Errors not named here fall to the caller's own cause. That is ReceiveFailed or SendFailed,
  // depending on which call met them.
  return isUnreachable(error) ? LinkCause::Unreachable : otherwise;
}

}  // namespace

LinkCause connectCause(int error) {
  if (error == ECONNREFUSED) {
    return LinkCause::Refused;
  }
  // During a connect, ETIMEDOUT is the connect's own time-out. For example, ECONNREFUSED gives
  // Refused, and EACCES gives ConnectFailed.
  if (error == ETIMEDOUT) {
    return LinkCause::TimedOut;
  }
  return isUnreachable(error) ? LinkCause::Unreachable : LinkCause::ConnectFailed;
}

LinkCause receiveCause(int error) {
  return streamCause(error, LinkCause::ReceiveFailed);
}

LinkCause sendCause(int error) {
  return streamCause(error, LinkCause::SendFailed);
}

const char* causeName(LinkCause cause) {
  // Every enumerator has its case and there is no default. So the compiler can warn when a new
  // cause has no name.
  switch (cause) {
    case LinkCause::None:
      return "none";
    case LinkCause::NotResolved:
      return "address not resolved";
    case LinkCause::Refused:
      return "connection refused";
    case LinkCause::TimedOut:
      return "connect timed out";
    case LinkCause::Unreachable:
      return "board unreachable";
    case LinkCause::ConnectFailed:
      return "connect failed";
    case LinkCause::SocketFailed:
      return "no socket";
    case LinkCause::SelfConnected:
      return "connected to itself, no board listening";
    case LinkCause::Ended:
      return "ended by the board";
    case LinkCause::Reset:
      return "reset by the board";
    case LinkCause::StoppedAnswering:
      return "board stopped answering";
    case LinkCause::ReceiveFailed:
      return "receive failed";
    case LinkCause::NoReply:
      return "no reply within the time-out";
    case LinkCause::SendFailed:
      return "send failed";
    case LinkCause::Flooded:
      return "flooded with unasked bytes";
    case LinkCause::Renewed:
      return "reply without line end, connection renewed";
    case LinkCause::Cancelled:
      return "given up, the program ends";
    case LinkCause::CommandRefused:
      return "refused by the board";
    case LinkCause::UnfitReply:
      return "a reply the command does not allow";
  }
  // Reached only for a value cast into LinkCause that is none of its enumerators.
  return "unknown";
}

std::string causeText(LinkCause cause, int systemError) {
  std::string text = causeName(cause);
  // An errno of 0 adds nothing. For example, a NoReply time-out gives just its name, while Reset
  // with ECONNRESET gets the system's text in parentheses.
  if (systemError != 0) {
    text += " (";
    text += std::strerror(systemError);  // NOLINT(concurrency-mt-unsafe): one thread
    text += ")";
  }
  return text;
}

}  // namespace tastomat
