// SPDX-License-Identifier: MIT
// The board link's socket steps: resolving, a non-blocking connect and its outcome, tuning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "board/link_cause.h"
#include "board/socket_ops.h"

namespace tastomat {

// A cause and the errno behind it (0: none).
struct SocketFailure {
  LinkCause cause = LinkCause::None;
  int systemError = 0;
};

// A receive or send that found nothing to do yet (EAGAIN, EINTR).
bool isRetry(int error);
// A dotted IPv4 address is taken as it is (never looked up); anything else is
// looked up as a host name and its first IPv4 address is used.
std::optional<sockaddr_in> resolve(SocketOps& ops, const std::string& address, std::uint16_t port,
                                   int socketType);

// Makes a non-blocking stream socket and starts its connect. The socket once
// the connect is on its way (or done); otherwise the failure, nothing left open.
struct Opened {
  int fd = -1;
  SocketFailure failure;
};
Opened openConnecting(SocketOps& ops, const std::string& address, std::uint16_t port);

// The outcome of a non-blocking connect that poll says has finished. A socket
// that met itself (loopback with nobody listening, where the kernel may pick
// the very port it connects to as its own) is no connection.
SocketFailure connectOutcome(SocketOps& ops, int fd);

// TCP_NODELAY on a new connection: each command is a few bytes whose moment on
// the wire matters to the millisecond. No keep-alive: the board's stack never
// answers a probe, so keep-alive would reset every idle link.
void tune(SocketOps& ops, int fd);

}  // namespace tastomat
