// SPDX-License-Identifier: MIT
// The board link's socket steps: the address, a non-blocking connect from a kept port, tuning.
#include "board/link_socket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>

#include <cerrno>

namespace tastomat {

bool isRetry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

std::optional<sockaddr_in> dottedAddress(const std::string& address, std::uint16_t port) {
  in_addr dotted{};
  if (address.find('\0') != std::string::npos ||
      inet_pton(AF_INET, address.c_str(), &dotted) != 1) {
    return std::nullopt;
  }
  return targetOf(dotted, port);
}

bool mayLookUp(const std::string& name) {
  return name.find('\0') == std::string::npos;
}

sockaddr_in targetOf(in_addr address, std::uint16_t port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = address;
  return target;
}

namespace {

// This host will not give the port for this connect: in use by another
// socket, or our last connection from it to the board is not over here yet.
bool portTaken(int error) {
  return error == EADDRINUSE || error == EADDRNOTAVAIL || error == EACCES;
}

enum class Start { Started, PortTaken, Failed };

// Binds (port 0: leaves it to connect) and starts the connect.
Start startConnect(SocketOps& ops, int fd, const sockaddr_in& target, std::uint16_t port) {
  if (port != 0) {
    // Lets the port be had while an earlier socket of it toward somewhere
    // else is still closing; the kernel still refuses a second connection
    // to the same board from it.
    const int on = 1;
    ops.setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (ops.bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      return Start::PortTaken;
    }
  }
  if (ops.connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    return port != 0 && portTaken(errno) ? Start::PortTaken : Start::Failed;
  }
  return Start::Started;
}

}  // namespace

Opened openConnecting(SocketOps& ops, const sockaddr_in& target,
                      const std::vector<std::uint16_t>& localPorts) {
  int firstPortError = 0;
  std::vector<std::uint16_t> tries = localPorts;
  tries.push_back(0);  // any port, when none of them can be had
  for (const std::uint16_t port : tries) {
    const int fd = ops.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      return {-1, {LinkCause::SocketFailed, errno}, 0, 0};
    }
    const Start start = startConnect(ops, fd, target, port);
    const int error = errno;
    if (start == Start::Started) {
      return {fd, {}, port, firstPortError};
    }
    ops.close(fd);
    if (start == Start::Failed) {
      return {-1, {connectCause(error), error}, 0, 0};
    }
    if (firstPortError == 0) {
      firstPortError = error;
    }
  }
  // Not reached: port 0 is never passed over.
  return {-1, {LinkCause::ConnectFailed, firstPortError}, 0, 0};
}

std::uint16_t localPortOf(SocketOps& ops, int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (ops.getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(local.sin_port);
}

void abortSocket(SocketOps& ops, int fd) {
  const linger now{1, 0};
  // Should this fail, the close below is an ordinary one; nothing better is left.
  ops.setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ops.close(fd);
}

SocketFailure connectOutcome(SocketOps& ops, int fd) {
  int error = 0;
  socklen_t length = sizeof error;
  if (ops.getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return {LinkCause::ConnectFailed, errno};
  }
  if (error != 0) {
    return {connectCause(error), error};
  }
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t localLength = sizeof local;
  socklen_t peerLength = sizeof peer;
  if (ops.getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
      ops.getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
      local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr) {
    return {LinkCause::SelfConnected, 0};
  }
  return {};
}

void tune(SocketOps& ops, int fd) {
  const int on = 1;
  // Should this fail, the connection still works, only a little later.
  ops.setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace tastomat
