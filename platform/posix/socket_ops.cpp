// SPDX-License-Identifier: MIT
// SocketOps: the plain POSIX calls.
#include "board/socket_ops.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/first_address.h"

namespace tastomat {
namespace {

// The answer is the address's four bytes, or nothing; then the end. A reader
// that has gone makes the send fail, which is all it should do.
void answer(int writer, const std::optional<in_addr>& found) {
  if (found) {
    ::send(writer, &*found, sizeof *found, MSG_NOSIGNAL);
  }
  ::close(writer);
}

}  // namespace

SocketOps::SocketOps() = default;

int SocketOps::socket(int domain, int type, int protocol) {
  return ::socket(domain, type, protocol);
}

int SocketOps::bind(int fd, const sockaddr* address, socklen_t length) {
  return ::bind(fd, address, length);
}

int SocketOps::connect(int fd, const sockaddr* address, socklen_t length) {
  return ::connect(fd, address, length);
}

ssize_t SocketOps::send(int fd, const void* bytes, std::size_t length, int flags) {
  return ::send(fd, bytes, length, flags);
}

ssize_t SocketOps::recv(int fd, void* bytes, std::size_t length, int flags) {
  return ::recv(fd, bytes, length, flags);
}

int SocketOps::setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, name, value, length);
}

int SocketOps::getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
  return ::getsockopt(fd, level, name, value, length);
}

int SocketOps::getsockname(int fd, sockaddr* address, socklen_t* length) {
  return ::getsockname(fd, address, length);
}

int SocketOps::getpeername(int fd, sockaddr* address, socklen_t* length) {
  return ::getpeername(fd, address, length);
}

int SocketOps::close(int fd) {
  return ::close(fd);
}

int SocketOps::startLookUp(const std::string& name, int socketType) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return -1;
  }
  try {
    // The thread owns only copies and its end of the pair: the caller may go
    // (and close its end) long before the resolver returns.
    std::thread([name, socketType, writer = ends[1]] {
      answer(writer, firstAddress(name, socketType));
    }).detach();
  } catch (const std::system_error&) {
    ::close(ends[0]);
    ::close(ends[1]);
    errno = EAGAIN;
    return -1;
  }
  return ends[0];
}

bool SocketOps::takeLookUp(int fd, in_addr& found) {
  in_addr got{};
  ssize_t received = 0;
  do {
    received = ::recv(fd, &got, sizeof got, MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received != static_cast<ssize_t>(sizeof got)) {
    return false;
  }
  found = got;
  return true;
}

SocketOps& systemSocketOps() {
  static SocketOps posix;
  return posix;
}

std::string systemErrorText(int error) {
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

int lookUpAnswered(const std::optional<in_addr>& found) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return -1;
  }
  answer(ends[1], found);
  return ends[0];
}

}  // namespace tastomat
