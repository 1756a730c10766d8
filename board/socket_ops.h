// SPDX-License-Identifier: MIT
// SocketOps: the socket calls the board link makes, POSIX by default, so tests can inject faults.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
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
  virtual int bind(int fd, const sockaddr* address, socklen_t length);
  virtual int connect(int fd, const sockaddr* address, socklen_t length);
  virtual int poll(pollfd* fds, nfds_t count, int timeoutMs);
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

// The process's plain POSIX calls.
SocketOps& posixSocketOps();

// A lookup that has already ended with this answer, in the shape startLookUp
// gives (for a SocketOps of a test's own).
int lookUpAnswered(const std::optional<in_addr>& answer);

}  // namespace tastomat
