// SPDX-License-Identifier: MIT
// Records what went over the board link: each command, its reply or none, and every connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/socket_ops.h"

namespace tastomat::fault {

// One command and the read that followed it, as the program saw them.
struct Exchange {
  std::string command;               // as sent, terminator included
  std::optional<std::string> reply;  // the reply's bytes, all its pieces; none: lost or timed out
  int connection = 0;                // index into RecordingSocketOps::connections
  std::int64_t readStartUsec = 0;    // CLOCK_MONOTONIC: the command's last byte went out
  std::int64_t readEndUsec = 0;      // the reply came, or the link was given up
};

// One TCP connection the program tried to open.
struct Connection {
  std::int64_t openedUsec = 0;
  std::string received;  // every byte read on it, replies and discarded left-overs alike
  bool used = false;     // anything was sent or received on it (so the board accepted it)
};

// The board link's socket calls, passed on to POSIX and noted. The link's own
// contract tells the calls apart: it looks for left-overs with a zero poll
// time-out, waits for a reply (and for each further piece of one) with a poll
// of at least 1 ms, and closes the socket when it gives a link up.
class RecordingSocketOps : public SocketOps {
 public:
  std::vector<Exchange> exchanges;
  std::vector<Connection> connections;
  std::vector<std::string> halfCommands;  // bytes of a command that never went out whole
  int endsOfStream = 0;  // receives or sends that met the end of the stream or a reset

  // Faults on the way out: a send takes at most this many bytes (0: all), and
  // every other send finds the buffer full.
  int maxSendBytes = 0;
  bool fullEveryOther = false;
  int sends = 0;

  int socket(int domain, int type, int protocol) override;
  int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
  ssize_t send(int fd, const void* bytes, std::size_t length, int flags) override;
  ssize_t recv(int fd, void* bytes, std::size_t length, int flags) override;
  int close(int fd) override;

 private:
  void endRead(std::optional<std::string> reply, std::int64_t endUsec = 0);
  void endPiecedRead();

  int streamFd_ = -1;
  std::string pending_;             // the command going out
  bool awaitingReply_ = false;      // the last exchange's read is still open
  std::string replyBytes_;          // its pieces so far
  std::int64_t lastQuietUsec_ = 0;  // its last wait that found nothing
  bool lookingForLeftovers_ = false;
};

}  // namespace tastomat::fault
