// SPDX-License-Identifier: MIT
// Records what went over the board link: each command, its reply or none, and every connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board_link.h"
#include "board/socket_ops.h"

namespace tastomat::test {

// One command and the read that followed it, as the link reported them.
struct Exchange {
  std::string command;                // as sent, terminator included
  std::optional<std::string> reply;   // the reply's bytes, all its pieces; none: lost or timed out
  int connection = 0;                 // index into RecordingSocketOps::connections
  std::int64_t readStartUsec = 0;     // CLOCK_MONOTONIC: the command's last byte went out
  std::int64_t readEndUsec = 0;       // the reply came, or the link was given up
  LinkCause cause = LinkCause::None;  // why there was no reply
  bool releaseTry = false;            // sent by the link's own release, between events
};

// One TCP connection the program tried to open.
struct Connection {
  std::int64_t openedUsec = 0;
  std::string received;     // every byte read on it, replies and discarded left-overs alike
  bool used = false;        // anything was sent or received on it (so the board accepted it)
  bool releaseTry = false;  // opened by the link's own release, between events
};

// The board link's socket calls, passed on to POSIX and noted, with faults on
// the way out; and the link's own reports of what it sent, what came back and
// why a link was lost (so nothing here is guessed from the calls' timing).
class RecordingSocketOps : public SocketOps, public LinkObserver {
 public:
  std::vector<Exchange> exchanges;
  std::vector<Connection> connections;
  std::vector<std::string> halfCommands;  // bytes of a command that never went out whole
  std::vector<LinkCause> losses;          // every lost link, with its cause

  // Faults on the way out: a send takes at most this many bytes (0: all), and
  // every other send finds the buffer full.
  int maxSendBytes = 0;
  bool fullEveryOther = false;
  int sends = 0;

  // Lost links whose cause is the board's end of the stream or its reset.
  long endsOfStream() const;

  int socket(int domain, int type, int protocol) override;
  ssize_t send(int fd, const void* bytes, std::size_t length, int flags) override;
  ssize_t recv(int fd, void* bytes, std::size_t length, int flags) override;
  int close(int fd) override;

  void sent(std::string_view command) override;
  void replied(std::string_view command, std::string_view reply) override;
  void lost(LinkCause cause, std::string_view command, int systemError) override;
  void releaseTry() override { nextIsReleaseTry_ = true; }

 private:
  bool nextIsReleaseTry_ = false;
  int streamFd_ = -1;
  std::string pending_;  // the command going out
  bool awaitingReply_ = false;
};

}  // namespace tastomat::test
