// SPDX-License-Identifier: MIT
// LinkLog: one line a person can read for each failed connect, lost link, redo and key release.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_link.h"

namespace tastomat {

// Where the link's lines go; the program hands in one that writes to standard
// error through the desktop's logging. `warning` is for what went wrong and
// is always written; `trace` is every command and reply, off unless asked for.
class LogSink {
 public:
  LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;
  virtual ~LogSink() = default;
  virtual void warning(std::string_view line) = 0;
  virtual void trace(std::string_view line) = 0;
};

// The board's address as "192.168.1.90:50290".
std::string endpointText(const LinkSettings& settings);

// A command as a line shows it: its text without the terminator.
std::string_view commandText(std::string_view command);

// How often a failure that keeps repeating with the same cause is told again.
inline constexpr Nanoseconds repeatLineEveryNs = 60'000 * nsPerMs;

// Turns what the link reports into lines: nothing in the healthy case but
// the trace. Each line names the board, the cause (with the system's own
// text) and the command in flight. A failure that repeats with the same cause
// is told once, then at most once a minute with a count of its tries; a new
// cause, or the board's return, is told at once. Only a reply ends the quiet:
// a board that takes each connect and then fails keeps it.
class LinkLog final : public LinkObserver {
 public:
  LinkLog(const LinkSettings& settings, LogSink& sink, const LinkClock& clock = monotonicClock());

  void connected(LinkCause cause, int systemError) override;
  // Only the port of a connection given up is worth a warning (once): the
  // board may keep its slot. Any other is a trace line (ports of connections
  // closed the ordinary way wait a minute before the host gives them again).
  void portPassedOver(std::uint16_t port, int systemError, bool givenUp) override;
  void sent(std::string_view command) override;
  void replied(std::string_view command, std::string_view reply) override;
  void replyFailed(LinkCause cause, std::string_view command, std::string_view reply) override;
  void discarded(std::size_t bytes) override;
  void lost(LinkCause cause, std::string_view command, int systemError) override;
  void redo() override;
  void released(bool done, LinkCause cause, int systemError) override;

 private:
  // A failure line, or its repeat: `what` names the kind ("unreachable"),
  // `cause` what went wrong; the two together are what counts as the same.
  void failure(const std::string& line, const std::string& what, const std::string& cause);
  struct Repeat {
    std::string cause;
    int untold = 0;
    Nanoseconds toldAt = 0;
  };
  void failureIn(std::map<std::string, Repeat>& repeats, const std::string& line,
                 const std::string& what, const std::string& cause);
  void warn(const std::string& text);
  // The board answers: the next failure is told at once.
  void recovered();

  std::string endpoint_;
  LogSink* sink_;
  const LinkClock* clock_;
  bool troubled_ = false;          // a failure since the board last answered
  bool toldSinceConnect_ = false;  // a failure line since the last connect told
  bool lostSinceRelease_ = false;
  bool toldPortKept_ = false;
  // Per kind of failure since the board last answered: the cause last told,
  // its tries since, and when. A board that fails in turns (the connect, then
  // the link, then the release) repeats several kinds at once.
  std::map<std::string, Repeat> repeats_;
  // The same for commands the board refused or answered wrongly, kept across
  // the replies that fit in between: a board that refuses a release each try
  // but acknowledges the commands around it is not told anew each try.
  std::map<std::string, Repeat> answerRepeats_;
  // Bytes thrown away: told once, then at most once a minute with a count,
  // whether or not the board answers in between.
  std::size_t discardedUntold_ = 0;
  std::optional<Nanoseconds> discardToldAt_;
};

// Hands every report on to each observer, in order.
class LinkObservers final : public LinkObserver {
 public:
  void add(LinkObserver* observer) { observers_.push_back(observer); }

  void connected(LinkCause cause, int systemError) override;
  void portPassedOver(std::uint16_t port, int systemError, bool givenUp) override;
  void sent(std::string_view command) override;
  void replied(std::string_view command, std::string_view reply) override;
  void replyFailed(LinkCause cause, std::string_view command, std::string_view reply) override;
  void discarded(std::size_t bytes) override;
  void lost(LinkCause cause, std::string_view command, int systemError) override;
  void redo() override;
  void releaseTry() override;
  void released(bool done, LinkCause cause, int systemError) override;

 private:
  std::vector<LinkObserver*> observers_;
};

}  // namespace tastomat
