// SPDX-License-Identifier: MIT
// SocketOps: the socket calls the board link makes, the system's by default, so tests can inject
// faults.
#pragma once

// The system's socket declarations (POSIX or Winsock), from the platform's
// backend: platform/posix or platform/win32.
#include "system_sockets.h"

#include <string>

namespace tastomat {

// Each call behaves as its POSIX namesake: -1 with errno set on failure, also
// on Windows, where the backend maps Winsock's errors to errno's names (the
// link classifies causes in one place) and a socket is an int (Windows'
// socket handles are kernel handles, which fit in 32 bits). A test derives,
// overrides what it wants to break or watch, and calls the base for the rest.
// The calls themselves are the backend's (platform/<backend>/socket_ops.cpp).
class SocketOps {
 public:
  SocketOps();  // on Windows: Winsock is started once for the process
  SocketOps(const SocketOps&) = delete;
  SocketOps& operator=(const SocketOps&) = delete;
  virtual ~SocketOps() = default;

  virtual int socket(int domain, int type, int protocol);
  virtual int connect(int fd, const sockaddr* address, socklen_t length);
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

// The process's plain system calls.
SocketOps& systemSocketOps();

// The system's own text for an errno value these calls set (on Windows the
// text Windows has for the Winsock error behind it).
std::string systemErrorText(int error);

}  // namespace tastomat
