// SPDX-License-Identifier: MIT
// BoardLink: the one TCP link to the board, one reply per command (its own), reconnect and redo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/socket_ops.h"

namespace tastomat {

inline constexpr std::size_t replyAreaSize = 100;

// A board stays quiet while idle; keep-alive probes notice one that vanished
// (unplugged, switched off) within idle + interval x count seconds.
inline constexpr int keepAliveIdleS = 2;
inline constexpr int keepAliveIntervalS = 1;
inline constexpr int keepAliveCount = 3;

// The open TCP connection to the board, or none. It closes its socket when it
// goes; moving hands the socket on.
class BoardConnection {
 public:
  BoardConnection() = default;
  BoardConnection(int socket, SocketOps& ops) : socket_(socket), ops_(&ops) {}
  BoardConnection(BoardConnection&& other) noexcept;
  BoardConnection& operator=(BoardConnection&& other) noexcept;
  BoardConnection(const BoardConnection&) = delete;
  BoardConnection& operator=(const BoardConnection&) = delete;
  ~BoardConnection() { close(); }

  bool isOpen() const { return socket_ >= 0; }
  int socket() const { return socket_; }
  // Closes the socket; nothing is sent first. Safe on a connection that is none.
  void close();

 private:
  int socket_ = -1;
  SocketOps* ops_ = nullptr;
};

// Where the board is and how long to wait for it.
struct LinkSettings {
  std::string address;  // dotted IPv4 (never looked up) or a host name
  std::uint16_t port = 0;
  int connectTimeoutMs = 5000;
  int replyTimeoutMs = 3000;  // also bounds sending one command
  // A reply that has begun without its line end is read on while its next
  // piece follows within this gap of the last one.
  int replyPieceGapMs = 100;
};

// Starts the socket layer. Always succeeds on POSIX; kept for the flow's order.
bool startNetwork();

// The link owns the settings and the connection. Every wait in it is bounded
// and calls the wait hook at least every 10 ms, so the window stays painted.
//
// A link is lost when the board ends the stream or resets it, a send fails or
// cannot finish, no reply comes within the reply time-out, or keep-alive finds
// the board gone. A lost link is closed at once; the next action meets a
// closed link and opens a new connection (perform).
class BoardLink {
 public:
  BoardLink() : BoardLink(LinkSettings{}) {}
  explicit BoardLink(LinkSettings settings, SocketOps& ops = posixSocketOps());

  const LinkSettings& settings() const { return settings_; }

  // Datagram step: makes a UDP socket, resolves the address (dotted IPv4 taken
  // as is, otherwise the first IPv4 address of a host-name lookup), makes the
  // socket non-blocking and closes it again. Sends nothing. False when the
  // address does not resolve.
  bool probe();

  // Closes any open connection first (the board serves very few), then resolves
  // as probe does and opens one new connection, giving up after the connect
  // time-out. The socket is blocking, TCP_NODELAY, with keep-alive.
  bool connect();
  bool isConnected() const { return connection_.isOpen(); }
  void close() { connection_.close(); }
  // Takes an already open connection (a test's socket pair, say).
  void attach(BoardConnection connection) { connection_ = std::move(connection); }

  // One exchange on the open connection:
  //  1. bytes already waiting are left-overs of an earlier, late or over-long
  //     reply: they are discarded (an end of stream or error here: lost);
  //  2. the command goes out whole, over short sends and a full send buffer,
  //     within the reply time-out, or the link is lost (never half a command
  //     and carry on);
  //  3. for replyDelayMs >= 0, sleepMs(replyDelayMs);
  //  4. the reply is what arrives up to its line end, at most 100 bytes: the
  //     first piece within the reply time-out, and further pieces while each
  //     follows the last within replyPieceGapMs. A reply over 100 bytes gives
  //     its first 100; the rest is a left-over for step 1 of the next exchange.
  // nullopt: the link is lost (closed now), or was closed already.
  std::optional<std::string> exchange(std::string_view command, int replyDelayMs = -1);

  // Runs an action's exchanges; when the link is lost (now or before), closes
  // it, opens one new connection and runs the action again from its start. At
  // most one reconnect per call. False: the board could not be reached.
  bool perform(const std::function<bool()>& attempt);

 private:
  bool discardLeftovers();
  bool sendWhole(std::string_view command);
  std::optional<std::string> receiveReply();
  void lose();

  LinkSettings settings_;
  SocketOps* ops_;
  BoardConnection connection_;
  std::array<char, replyAreaSize> area_{};
};

}  // namespace tastomat
