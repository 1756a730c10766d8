// SPDX-License-Identifier: MIT
// LinkAction: what the board link is asked to do (commands and pauses), and how it went.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/link_cause.h"
#include "board/monotonic.h"

namespace tastomat {

// A command and its one reply, or a pause.
struct LinkStep {
  std::string command;  // terminator included; empty: a pause
  // A pause's length; for a command, the wait between its send and the
  // reading of its reply.
  int ms = 0;

  static LinkStep send(std::string command, int replyDelayMs = 0) {
    return LinkStep{std::move(command), replyDelayMs};
  }
  static LinkStep pause(int ms) { return LinkStep{{}, ms}; }
  bool isPause() const { return command.empty(); }
};

// Steps run in order, each after the one before has ended. An empty action
// only makes sure of a connection (and of the release it owes); one of pauses
// only needs no connection at all.
using LinkAction = std::vector<LinkStep>;

struct ActionOutcome {
  // Every step ran and every command was answered, none refused; a query's
  // reply that is no reading its command allows still counts as an answer.
  bool done = false;
  LinkCause cause = LinkCause::None;  // why not
  bool accepted = false;              // the board took a connect made for this action
  bool redone = false;                // the action ran again on a new connection
  // Per step of the last run: a command's reply as read (none for a pause or
  // a command that got none).
  std::vector<std::optional<std::string>> replies;
  // Per step of the last run: what its reply check found (None for a fitting
  // reply, or none at all; CommandRefused, UnfitReply), or Renewed for a reply
  // cut off at the time-out before its line end.
  std::vector<LinkCause> replyChecks;
  // Per step: its command went out whole, in any run.
  std::vector<bool> wentOut;
  // Per step: the board may have carried its command out: it went out whole
  // in some run, and the board did not refuse it there.
  std::vector<bool> mayHaveActed;
};

// What the link waits for next: its socket becoming ready for `events`
// (POLLIN, POLLOUT), a moment on its clock, either or both. Whoever drives the
// link calls BoardLink::advance when one of them comes.
struct LinkWait {
  int fd = -1;  // none
  short events = 0;
  std::optional<Nanoseconds> deadline;
  bool idle() const { return fd < 0 && !deadline; }
};

}  // namespace tastomat
