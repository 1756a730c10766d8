// SPDX-License-Identifier: MIT
// Winsock's error numbers as errno's names, and Windows' own text for them.
#include "winsock_errors.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <utility>

#include "platform/win32/system_text.h"
#include "system_sockets.h"

namespace tastomat {
namespace {

// The errors the link's cause classifier tells apart, and the other common ones.
constexpr std::array<std::pair<int, int>, 26> winsockToErrno{{
    {WSAEINTR, EINTR},
    {WSAEBADF, EBADF},
    {WSAEACCES, EACCES},
    {WSAEFAULT, EFAULT},
    {WSAEINVAL, EINVAL},
    {WSAEMFILE, EMFILE},
    {WSAEWOULDBLOCK, EWOULDBLOCK},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAENOTSOCK, ENOTSOCK},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETRESET, ENETRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAECONNRESET, ECONNRESET},
    {WSAENOBUFS, ENOBUFS},
    {WSAEISCONN, EISCONN},
    {WSAENOTCONN, ENOTCONN},
    {WSAESHUTDOWN, EPIPE},  // a send after the connection was shut down
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
}};

}  // namespace

int errnoFromWinsock(int winsockError) {
  for (const auto& [winsock, posix] : winsockToErrno) {
    if (winsock == winsockError) {
      return posix;
    }
  }
  return winsockError;  // WSAEHOSTDOWN is EHOSTDOWN itself (system_sockets.h)
}

int failWithWinsockError() {
  errno = errnoFromWinsock(WSAGetLastError());
  return -1;
}

std::string winsockErrorText(int error) {
  DWORD code = error >= WSABASEERR ? static_cast<DWORD>(error) : 0;
  for (const auto& [winsock, posix] : winsockToErrno) {
    if (posix == error) {
      code = static_cast<DWORD>(winsock);
    }
  }
  if (code == 0) {
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): one thread
  }
  std::string message = systemMessage(code);
  return message.empty() ? "Windows error " + std::to_string(code) : message;
}

}  // namespace tastomat
