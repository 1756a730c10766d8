// SPDX-License-Identifier: MIT
// LinkLog: one line a person can read for each failed connect, lost link, redo and key release.
#pragma once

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

// Turns what the link reports into lines: nothing in the healthy case but
// the trace. Each line names the board, the cause and the command in flight.
class LinkLog final : public LinkObserver {
 public:
  LinkLog(const LinkSettings& settings, LogSink& sink);

  void connected(LinkCause cause) override;
  void sent(std::string_view command) override;
  void replied(std::string_view command, std::string_view reply) override;
  void lost(LinkCause cause, std::string_view command) override;
  void redo() override;
  void released(bool done, LinkCause cause) override;

 private:
  std::string endpoint_;
  LogSink* sink_;
  bool troubled_ = false;  // a failure was told; the next connect is told too
  bool lostSinceRelease_ = false;
};

// Hands every report on to each observer, in order.
class LinkObservers final : public LinkObserver {
 public:
  void add(LinkObserver* observer) { observers_.push_back(observer); }

  void connected(LinkCause cause) override;
  void sent(std::string_view command) override;
  void replied(std::string_view command, std::string_view reply) override;
  void lost(LinkCause cause, std::string_view command) override;
  void redo() override;
  void releaseTry() override;
  void released(bool done, LinkCause cause) override;

 private:
  std::vector<LinkObserver*> observers_;
};

}  // namespace tastomat
