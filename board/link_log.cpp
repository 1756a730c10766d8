// SPDX-License-Identifier: MIT
// LinkLog: the link's reports as lines for standard error, and a fan-out to several observers.
#include "board/link_log.h"

#include <cstring>
#include <utility>

#include "board/commands.h"
#include "board/reply_check.h"

namespace tastomat {
namespace {

// Control bytes of a reply shown as \r, \n or \xNN, so a line stays one line.
std::string shown(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Cast to unsigned char so that bytes from 0x80 up compare as 128 to 255 here; a signed char
    // would make them negative and slip past the range test below.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string endpointText(const LinkSettings& settings) {
  return settings.address + ":" + std::to_string(settings.port);
}

std::string_view commandText(std::string_view command) {
  // Only one trailing terminator is taken off, and only when it is there. A command without one
  // passes through unchanged.
  if (command.ends_with(CommandTerminator)) {
    command.remove_suffix(CommandTerminator.size());
  }
  return command;
}

LinkLog::LinkLog(const LinkSettings& settings, LogSink& sink, const LinkClock& clock)
    : endpoint_(endpointText(settings)), sink_(&sink), clock_(&clock) {}

void LinkLog::warn(const std::string& text) {
  sink_->warning("board " + endpoint_ + ": " + text);
}

void LinkLog::failure(const std::string& line, const std::string& what, const std::string& cause) {
  failureIn(repeats_, line, what, cause);
}

void LinkLog::failureIn(std::map<std::string, Repeat>& repeats, const std::string& line,
                        const std::string& what, const std::string& cause) {
  // Any failure, including a refused or wrong answer, marks the board troubled until a fitting
  // reply clears it in recovered().
  troubled_ = true;
  const Nanoseconds now = clock_->now();
  Repeat& repeat = repeats[what];
  // A kind whose cause differs from the one last told starts over. The full line is told at once,
  // its count goes back to zero, and the moment of telling is kept.
  if (repeat.cause != cause) {
    repeat = Repeat{cause, 0, now};
    toldSinceConnect_ = true;
    warn(line);
    return;
  }
  ++repeat.untold;
  // Example with repeatLineEveryNs at 60 s: a cause told at 0 s that repeats every 5 s reaches 12
  // untold tries at 60 s. That gives "still unreachable: <cause>, 12 tries" and starts a new
  // minute from there.
  if (now - repeat.toldAt >= repeatLineEveryNs) {
    toldSinceConnect_ = true;
    warn("still " + what + ": " + cause + ", " + std::to_string(repeat.untold) +
         (repeat.untold == 1 ? " try" : " tries"));
    repeat.untold = 0;
    repeat.toldAt = now;
  }
}

void LinkLog::recovered() {
  troubled_ = false;
  // Only the per-kind counts of the main link are dropped. answerRepeats_ and the discard count
  // outlive a fitting reply.
  repeats_.clear();
}

void LinkLog::connected(LinkCause cause, int systemError) {
  if (cause != LinkCause::None) {
    const std::string text = causeText(cause, systemError);
    failure("connect failed: " + text, "unreachable", text);
    return;
  }
  // After a failure that was told, the board's return is told at once; a
  // board that takes every connect and then fails the same way again is not
  // told to have come back each time. Its failed connects stay known (only a
  // reply ends the quiet): a board that refuses again is counted, not told anew.
  const auto unreachable = repeats_.find("unreachable");
  // The unreachable count is taken and zeroed here, so a later "still" line does not count these
  // tries again. Example: one told refusal and then three untold ones, followed by a connect,
  // gives "connected again after 3 more failed tries".
  const int untold =
      unreachable == repeats_.end() ? 0 : std::exchange(unreachable->second.untold, 0);
  if (troubled_ && toldSinceConnect_) {
    // Cleared so that the next return is told again only after a new failure line.
    toldSinceConnect_ = false;
    warn("connected again" + (untold > 0 ? " after " + std::to_string(untold) + " more failed " +
                                               (untold == 1 ? "try" : "tries")
                                         : std::string()));
  } else {
    sink_->trace("board " + endpoint_ + ": connected");
  }
}

void LinkLog::portPassedOver(std::uint16_t port, int systemError, bool givenUp) {
  const std::string why = std::strerror(systemError);  // NOLINT(concurrency-mt-unsafe): one thread
  if (!givenUp) {
    sink_->trace("board " + endpoint_ + ": local port " + std::to_string(port) + " not free (" +
                 why + "), connecting from another");
    return;
  }
  // std::exchange hands back the old flag, so this warning comes at most once in the life of a
  // LinkLog; nothing here sets the flag back.
  if (!std::exchange(toldPortKept_, true)) {
    warn("cannot connect from local port " + std::to_string(port) + " again (" + why +
         "): the board may keep the slot of the connection given up there");
  }
}

void LinkLog::sent(std::string_view command) {
  sink_->trace("board " + endpoint_ + ": sent '" + std::string(commandText(command)) + "'");
}

void LinkLog::replied(std::string_view command, std::string_view reply) {
  sink_->trace("board " + endpoint_ + ": reply to '" + std::string(commandText(command)) + "': '" +
               shown(reply) + "'");
  // checkReply judges the reply. A reply that does not fit leaves the quiet and the counts as they
  // are.
  if (checkReply(command, reply) == LinkCause::None) {
    recovered();  // the board answers as it should: the next failure is told at once
  }
}

void LinkLog::replyFailed(LinkCause cause, std::string_view command, std::string_view reply) {
  const std::string said(commandText(command));
  std::string_view text = reply;
  // Looked at before the line end is stripped, so the line can still say "(no line end)". All
  // trailing CR and LF bytes are then dropped from the text shown.
  const bool lineEnd = text.ends_with('\n');
  while (text.ends_with('\n') || text.ends_with('\r')) {
    text.remove_suffix(1);
  }
  // Each command's refusals repeat on their own: a release may have several.
  if (cause == LinkCause::CommandRefused) {
    // The kind names the command, so each command's refusals get their own entry in
    // answerRepeats_.
    failureIn(answerRepeats_, "the board refused '" + said + "': " + shown(text),
              "refusing '" + said + "'", shown(text));
    return;
  }
  // The whole wrong answer is the cause. A different wrong reply to the same command is therefore
  // a new cause and is told at once.
  const std::string answer = "'" + shown(text) + "'" + (lineEnd ? "" : " (no line end)") +
                             ", not " + std::string(fittingReplyText(command));
  failureIn(answerRepeats_, "the board answered '" + said + "' with " + answer,
            "answering '" + said + "' wrongly", answer);
}

void LinkLog::discarded(std::size_t bytes) {
  const Nanoseconds now = clock_->now();
  discardedUntold_ += bytes;
  // Before the first discard line no moment is kept, so the first discard is always told. Example:
  // 10 bytes at 0 s are told; 4 at 20 s are held back; 6 more at 70 s give "threw away 10 bytes
  // ... since the last such line".
  if (discardToldAt_ && now - *discardToldAt_ < repeatLineEveryNs) {
    return;
  }
  warn("threw away " + std::to_string(discardedUntold_) + " bytes that were no command's reply" +
       (discardToldAt_ ? " since the last such line" : ""));
  discardedUntold_ = 0;
  discardToldAt_ = now;
}

void LinkLog::lost(LinkCause cause, std::string_view command, int systemError) {
  // An empty command means no command was in flight when the link went.
  const std::string inFlight = command.empty()
                                   ? std::string(" between commands")
                                   : " during '" + std::string(commandText(command)) + "'";
  if (cause == LinkCause::Renewed) {
    // Not a failure: the board answered, only without its line end.
    sink_->trace("board " + endpoint_ + ": connection renewed after the reply to '" +
                 std::string(commandText(command)) + "': " + causeName(cause));
    return;
  }
  // Marks the next successful release as worth a warning rather than a trace.
  lostSinceRelease_ = true;
  const std::string text = causeText(cause, systemError);
  failure("link lost" + inFlight + ": " + text, "losing the link", text);
}

void LinkLog::redo() {
  warn("the interrupted action is done again");
}

void LinkLog::released(bool done, LinkCause cause, int systemError) {
  if (done && !lostSinceRelease_) {
    sink_->trace("board " + endpoint_ + ": key outputs switched off");
  } else if (done) {
    lostSinceRelease_ = false;
    warn("key outputs switched off: no key is held any more");
  } else {
    // A failed release also marks the later success as worth a warning. The failure itself repeats
    // under its own kind.
    lostSinceRelease_ = true;
    const std::string text = causeText(cause, systemError);
    failure("a key may still be held; switching it off failed: " + text + "; trying again",
            "unable to switch a held key off", text);
  }
}

void LinkObservers::connected(LinkCause cause, int systemError) {
  // Observers are called in the order they were added. The pointers are only held here, not owned.
  for (LinkObserver* o : observers_) {
    o->connected(cause, systemError);
  }
}
void LinkObservers::portPassedOver(std::uint16_t port, int systemError, bool givenUp) {
  for (LinkObserver* o : observers_) {
    o->portPassedOver(port, systemError, givenUp);
  }
}
void LinkObservers::sent(std::string_view command) {
  for (LinkObserver* o : observers_) {
    o->sent(command);
  }
}
void LinkObservers::replied(std::string_view command, std::string_view reply) {
  for (LinkObserver* o : observers_) {
    o->replied(command, reply);
  }
}
void LinkObservers::replyFailed(LinkCause cause, std::string_view command, std::string_view reply) {
  for (LinkObserver* o : observers_) {
    o->replyFailed(cause, command, reply);
  }
}
void LinkObservers::discarded(std::size_t bytes) {
  for (LinkObserver* o : observers_) {
    o->discarded(bytes);
  }
}
void LinkObservers::lost(LinkCause cause, std::string_view command, int systemError) {
  for (LinkObserver* o : observers_) {
    o->lost(cause, command, systemError);
  }
}
void LinkObservers::redo() {
  for (LinkObserver* o : observers_) {
    o->redo();
  }
}
void LinkObservers::releaseTry() {
  for (LinkObserver* o : observers_) {
    o->releaseTry();
  }
}
void LinkObservers::released(bool done, LinkCause cause, int systemError) {
  for (LinkObserver* o : observers_) {
    o->released(done, cause, systemError);
  }
}

}  // namespace tastomat
