// SPDX-License-Identifier: MIT
// SocketOps: the plain POSIX calls.
#include "board/socket_ops.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>

namespace tastomat {

SocketOps::SocketOps() = default;

int SocketOps::socket(int domain, int type, int protocol) {
  return ::socket(domain, type, protocol);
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

bool SocketOps::lookUp(const std::string& name, int socketType, in_addr& found) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = socketType;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return false;
  }
  found = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return true;
}

SocketOps& systemSocketOps() {
  static SocketOps posix;
  return posix;
}

std::string systemErrorText(int error) {
  return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
}

}  // namespace tastomat
