// SPDX-License-Identifier: MIT
// SocketOps over Winsock, keeping the POSIX contract: -1 and errno's names on failure.
#include "board/socket_ops.h"

#include <climits>
#include <cstddef>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/first_address.h"
#include "winsock_errors.h"

namespace tastomat {
namespace {

// Winsock for the whole process: started before the first socket call, ended
// when the process ends (static objects go in reverse order of their making,
// so this outlives every SocketOps made after it).
class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data{};
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (started_) {
      WSACleanup();
    }
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

 private:
  bool started_ = false;  // if not, every call fails with WSANOTINITIALISED and says so
};

SOCKET handle(int fd) {
  return static_cast<SOCKET>(fd);
}

int length32(std::size_t length) {
  return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

// Two connected loopback stream sockets, the reading end non-blocking: what
// socketpair gives on POSIX, for a lookup's answer that WSAPoll can wait for.
bool loopbackPair(SOCKET& reader, SOCKET& writer) {
  reader = writer = INVALID_SOCKET;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long nonBlocking = 1;
  const bool paired =
      listener != INVALID_SOCKET &&
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(listener, 1) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      (writer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET &&
      ::connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      (reader = ::accept(listener, nullptr, nullptr)) != INVALID_SOCKET &&
      reader <= static_cast<SOCKET>(INT_MAX) && ioctlsocket(reader, FIONBIO, &nonBlocking) == 0;
  const int error = WSAGetLastError();
  if (listener != INVALID_SOCKET) {
    closesocket(listener);
  }
  if (!paired) {
    for (const SOCKET end : {reader, writer}) {
      if (end != INVALID_SOCKET) {
        closesocket(end);
      }
    }
    errno = errnoFromWinsock(error);
  }
  return paired;
}

// The answer is the address's four bytes, or nothing; then the end. A reader
// that has gone makes the send fail, which is all it should do.
void answer(SOCKET writer, const std::optional<in_addr>& found) {
  if (found) {
    ::send(writer, reinterpret_cast<const char*>(&*found), sizeof *found, 0);
  }
  closesocket(writer);
}

}  // namespace

SocketOps::SocketOps() {
  static const WinsockSession session;
}

int SocketOps::socket(int domain, int type, int protocol) {
  const int plainType = type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC);
  const DWORD flags =
      WSA_FLAG_OVERLAPPED | ((type & SOCK_CLOEXEC) != 0 ? WSA_FLAG_NO_HANDLE_INHERIT : 0);
  const SOCKET made = WSASocketW(domain, plainType, protocol, nullptr, 0, flags);
  if (made == INVALID_SOCKET) {
    return failWithWinsockError();
  }
  // Kernel handles are significant in their low 32 bits (Windows shares them
  // with 32-bit processes), so one fits the link's int; anything else is refused.
  if (made > static_cast<SOCKET>(INT_MAX)) {
    closesocket(made);
    errno = EMFILE;
    return -1;
  }
  u_long nonBlocking = 1;
  if ((type & SOCK_NONBLOCK) != 0 && ioctlsocket(made, FIONBIO, &nonBlocking) != 0) {
    const int error = errnoFromWinsock(WSAGetLastError());
    closesocket(made);
    errno = error;
    return -1;
  }
  return static_cast<int>(made);
}

int SocketOps::bind(int fd, const sockaddr* address, socklen_t length) {
  return ::bind(handle(fd), address, length) == 0 ? 0 : failWithWinsockError();
}

int SocketOps::connect(int fd, const sockaddr* address, socklen_t length) {
  if (::connect(handle(fd), address, length) == 0) {
    return 0;
  }
  // A non-blocking connect on its way: POSIX says EINPROGRESS, Winsock WSAEWOULDBLOCK.
  const int error = WSAGetLastError();
  errno = error == WSAEWOULDBLOCK ? EINPROGRESS : errnoFromWinsock(error);
  return -1;
}

ssize_t SocketOps::send(int fd, const void* bytes, std::size_t length, int flags) {
  const int sent = ::send(handle(fd), static_cast<const char*>(bytes), length32(length), flags);
  return sent == SOCKET_ERROR ? failWithWinsockError() : sent;
}

ssize_t SocketOps::recv(int fd, void* bytes, std::size_t length, int flags) {
  const int received = ::recv(handle(fd), static_cast<char*>(bytes), length32(length), flags);
  return received == SOCKET_ERROR ? failWithWinsockError() : received;
}

int SocketOps::setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
  // POSIX's SO_REUSEADDR only lets a port be bound again while an old
  // connection of it waits out its close; Windows' lets a socket share a port
  // another socket holds, which the link must never do. Windows binds a port
  // whose last connection was aborted (as the link's are) without it.
  if (level == SOL_SOCKET && name == SO_REUSEADDR) {
    return 0;
  }
  return ::setsockopt(handle(fd), level, name, static_cast<const char*>(value), length) == 0
             ? 0
             : failWithWinsockError();
}

int SocketOps::getsockopt(int fd, int level, int name, void* value, socklen_t* length) {
  if (::getsockopt(handle(fd), level, name, static_cast<char*>(value), length) != 0) {
    return failWithWinsockError();
  }
  // A connect's outcome is a Winsock error: the link reads errno's names.
  if (level == SOL_SOCKET && name == SO_ERROR && *length == static_cast<socklen_t>(sizeof(int))) {
    int* error = static_cast<int*>(value);
    *error = errnoFromWinsock(*error);
  }
  return 0;
}

int SocketOps::getsockname(int fd, sockaddr* address, socklen_t* length) {
  return ::getsockname(handle(fd), address, length) == 0 ? 0 : failWithWinsockError();
}

int SocketOps::getpeername(int fd, sockaddr* address, socklen_t* length) {
  return ::getpeername(handle(fd), address, length) == 0 ? 0 : failWithWinsockError();
}

int SocketOps::close(int fd) {
  return closesocket(handle(fd)) == 0 ? 0 : failWithWinsockError();
}

int SocketOps::startLookUp(const std::string& name, int socketType) {
  SOCKET reader = INVALID_SOCKET;
  SOCKET writer = INVALID_SOCKET;
  if (!loopbackPair(reader, writer)) {
    return -1;
  }
  try {
    // The thread owns only copies and its end of the pair: the caller may go
    // (and close its end) long before the resolver returns.
    std::thread([name, socketType, writer] {
      answer(writer, firstAddress(name, socketType));
    }).detach();
  } catch (const std::system_error&) {
    closesocket(reader);
    closesocket(writer);
    errno = EAGAIN;
    return -1;
  }
  return static_cast<int>(reader);
}

bool SocketOps::takeLookUp(int fd, in_addr& found) {
  in_addr got{};
  const int received = ::recv(handle(fd), reinterpret_cast<char*>(&got), sizeof got, 0);
  if (received != static_cast<int>(sizeof got)) {
    return false;
  }
  found = got;
  return true;
}

SocketOps& systemSocketOps() {
  static SocketOps winsock;
  return winsock;
}

std::string systemErrorText(int error) {
  return winsockErrorText(error);
}

int lookUpAnswered(const std::optional<in_addr>& found) {
  systemSocketOps();  // Winsock is started with the first SocketOps
  SOCKET reader = INVALID_SOCKET;
  SOCKET writer = INVALID_SOCKET;
  if (!loopbackPair(reader, writer)) {
    return -1;
  }
  answer(writer, found);
  return static_cast<int>(reader);
}

}  // namespace tastomat
