// SPDX-License-Identifier: MIT
// The board link's socket steps: resolving, a non-blocking connect and its outcome, tuning.
#include "board/link_socket.h"

#include <cerrno>

namespace tastomat {

bool isRetry(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

std::optional<sockaddr_in> resolve(SocketOps& ops, const std::string& address, std::uint16_t port,
                                   int socketType) {
  if (address.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) == 1) {
    return target;
  }
  if (!ops.lookUp(address, socketType, target.sin_addr)) {
    return std::nullopt;
  }
  return target;
}

Opened openConnecting(SocketOps& ops, const std::string& address, std::uint16_t port) {
  const int fd = ops.socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return {-1, {LinkCause::SocketFailed, errno}};
  }
  const auto target = resolve(ops, address, port, SOCK_STREAM);
  if (!target) {
    ops.close(fd);
    return {-1, {LinkCause::NotResolved, 0}};
  }
  if (ops.connect(fd, reinterpret_cast<const sockaddr*>(&*target), sizeof *target) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    const int error = errno;
    ops.close(fd);
    return {-1, {connectCause(error), error}};
  }
  return {fd, {}};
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
