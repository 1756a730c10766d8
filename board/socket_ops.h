// SPDX-License-Identifier: MIT
// SocketOps: the board link's socket calls, the system's by default, so tests can inject faults.
#pragma once

// The system's socket declarations (POSIX or Winsock), from the platform's
// backend: platform/posix or platform/win32.
#include "system_sockets.h"

#include <optional>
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
  virtual int bind(int fd, const sockaddr* address, socklen_t length);
  virtual int connect(int fd, const sockaddr* address, socklen_t length);
  virtual ssize_t send(int fd, const void* bytes, std::size_t length, int flags);
  virtual ssize_t recv(int fd, void* bytes, std::size_t length, int flags);
  virtual int setsockopt(int fd, int level, int name, const void* value, socklen_t length);
  virtual int getsockopt(int fd, int level, int name, void* value, socklen_t* length);
  virtual int getsockname(int fd, sockaddr* address, socklen_t* length);
  virtual int getpeername(int fd, sockaddr* address, socklen_t* length);
  virtual int close(int fd);
  // A host-name lookup that never blocks the caller: it runs on a thread of
  // its own, and its answer comes on the descriptor given here, which turns
  // readable once the lookup has ended (-1 with errno when none could start).
  // The caller polls it like a socket, then takes the answer with
  // takeLookUp, and closes it with close(); closing it earlier drops the
  // lookup (its thread ends on its own once the resolver returns).
  virtual int startLookUp(const std::string& name, int socketType);
  // The first IPv4 address the lookup found (getaddrinfo); false when none,
  // or when it has not ended yet.
  virtual bool takeLookUp(int fd, in_addr& found);
};

// The process's plain system calls.
SocketOps& systemSocketOps();

// The system's own text for an errno value these calls set (on Windows the
// text Windows has for the Winsock error behind it).
std::string systemErrorText(int error);

// A lookup that has already ended with this answer, in the shape startLookUp
// gives (for a SocketOps of a test's own).
int lookUpAnswered(const std::optional<in_addr>& answer);

}  // namespace tastomat
