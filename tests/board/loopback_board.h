// SPDX-License-Identifier: MIT
// Test fixtures: a scripted TCP server on 127.0.0.1 and socket calls that count or fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/board_link.h"
#include "board/socket_ops.h"

namespace tastomat::test {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double msSince(Clock::time_point start) {
  return msBetween(start, Clock::now());
}

// The server's side of the one connection. Every wait is bounded (5 s), so a
// broken test fails instead of hanging.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(int socket) : socket_(socket) {}
  // One command up to and including its five-byte terminator; "" at end of stream.
  std::string readCommand();
  // Whatever bytes arrive within timeoutMs (blocks until the first one).
  std::string readSome(int timeoutMs);
  void send(std::string_view bytes);
  // A send that may meet a connection the client has given up: 0 when it
  // went out whole, else the errno.
  int trySend(std::string_view bytes);
  // Aborts the connection with a reset (SO_LINGER 0) instead of a clean close.
  void reset();
  void close();
  // Waits until the client has closed its side (or 5 s passed).
  void awaitClientClose();

 private:
  int socket_;
};

// Accepts clients on 127.0.0.1 (a free port) one after the other and runs the
// next script on each, in a thread: one script, one connection. join() waits
// for the scripts; the destructor joins too.
class LoopbackServer {
 public:
  using Script = std::function<void(LoopbackPeer&)>;
  explicit LoopbackServer(Script script);
  explicit LoopbackServer(std::vector<Script> scripts);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  void join();

 private:
  int listenSocket_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// One command as the server received it.
struct Received {
  std::string command;
  Clock::time_point at;
};

// A script that answers every command with reply(command) until the client
// closes, logging each command with the moment its last byte arrived.
LoopbackServer::Script answering(std::vector<Received>& log,
                                 std::function<std::string(const std::string&)> reply);

// The commands of a log, without their times.
std::vector<std::string> commandsOf(const std::vector<Received>& log);

// A link to the server, connected (fails the test when it cannot).
BoardLink linkTo(const LoopbackServer& server, int replyTimeoutMs = 3000,
                 SocketOps& ops = posixSocketOps());

// One command and its reply as an action of one step, run with the plain poll
// loop; none when no reply came.
std::optional<std::string> exchange(BoardLink& link, std::string_view command,
                                    int replyDelayMs = 0);

// The POSIX calls, counted, and with faults switched on by the test.
class FaultySocketOps : public SocketOps {
 public:
  int sends = 0;                   // send() calls
  int lookups = 0;                 // host-name lookups
  int sockets = 0;                 // socket() calls
  std::vector<std::string> calls;  // "socket", "connect", "close", in order

  int maxSendBytes = 0;         // > 0: a send takes at most this many bytes
  bool fullEveryOther = false;  // every other send: EAGAIN (a full send buffer)
  bool alwaysFull = false;      // every send: EAGAIN
  int failSendErrno = 0;        // != 0: every send fails with it
  bool lookUpFails = false;

  int socket(int domain, int type, int protocol) override;
  int connect(int fd, const sockaddr* address, socklen_t length) override;
  ssize_t send(int fd, const void* bytes, std::size_t length, int flags) override;
  int close(int fd) override;
  int startLookUp(const std::string& name, int socketType) override;
};

}  // namespace tastomat::test
