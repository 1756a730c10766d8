// SPDX-License-Identifier: MIT
// The board link's socket steps: the address, a non-blocking connect from a kept port, tuning.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// A dotted IPv4 address is taken as it is (never looked up); none for
// anything else, which is a host name to look up.
std::optional<sockaddr_in> dottedAddress(const std::string& address, std::uint16_t port);
// Whether a text that is no dotted address may go to the resolver at all.
bool mayLookUp(const std::string& name);
sockaddr_in targetOf(in_addr address, std::uint16_t port);

// Makes a non-blocking stream socket, binds it to the first of `localPorts`
// this host lets it have, and starts its connect. The board answers a SYN from
// the address and port of a connection it still holds with that connection's
// old numbers, which our TCP answers with a reset that frees the board's slot:
// so a connection from a port the board may still hold a dead connection of
// clears it. A port this host cannot give (in use, or its last connection to
// the board not yet over here) is passed over; when none can be had, the
// socket goes out from any port. The socket once the connect is on its way
// (or done), with the port it bound (0: any) and why the first of the ports
// could not be had (0: it could); otherwise the failure, nothing left open.
struct Opened {
  int fd = -1;
  SocketFailure failure;
  std::uint16_t port = 0;
  int firstPortError = 0;
};
Opened openConnecting(SocketOps& ops, const sockaddr_in& target,
                      const std::vector<std::uint16_t>& localPorts);

// The local port of a socket; 0 when it cannot be told.
std::uint16_t localPortOf(SocketOps& ops, int fd);

// Closes a socket so that nothing of it reaches the board any more: no
// retransmission of a command it had not got acknowledged, no lingering close
// (a linger time of 0 drops what is unsent and unacknowledged and sends a
// reset instead of a FIN).
void abortSocket(SocketOps& ops, int fd);

// The outcome of a non-blocking connect that poll says has finished. A socket
// that met itself (loopback with nobody listening, where the kernel may pick
// the very port it connects to as its own) is no connection.
SocketFailure connectOutcome(SocketOps& ops, int fd);

// TCP_NODELAY on a new connection: each command is a few bytes whose moment on
// the wire matters to the millisecond. No keep-alive: the board's stack never
// answers a probe, so keep-alive would reset every idle link.
void tune(SocketOps& ops, int fd);

}  // namespace tastomat
