// SPDX-License-Identifier: MIT
// SocketOps: the socket calls the board link makes, POSIX by default, so tests can inject faults.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <string>

namespace tastomat {

// Each call behaves as its POSIX namesake: -1 with errno set on failure. A test
// derives, overrides what it wants to break or watch, and calls the base for
// the rest.
class SocketOps {
 public:
  SocketOps() = default;
  SocketOps(const SocketOps&) = delete;
  SocketOps& operator=(const SocketOps&) = delete;
  virtual ~SocketOps() = default;

  virtual int socket(int domain, int type, int protocol);
  virtual int connect(int fd, const sockaddr* address, socklen_t length);
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
  virtual ssize_t send(int fd, const void* bytes, std::size_t length, int flags);
  virtual ssize_t recv(int fd, void* bytes, std::size_t length, int flags);
  virtual int setsockopt(int fd, int level, int name, const void* value, socklen_t length);
  virtual int getsockopt(int fd, int level, int name, void* value, socklen_t* length);
  virtual int getsockname(int fd, sockaddr* address, socklen_t* length);
  virtual int getpeername(int fd, sockaddr* address, socklen_t* length);
  virtual int close(int fd);
  // The first IPv4 address of a host-name lookup (getaddrinfo); false when none.
  virtual bool lookUp(const std::string& name, int socketType, in_addr& found);
};

// The process's plain POSIX calls.
SocketOps& posixSocketOps();

}  // namespace tastomat
