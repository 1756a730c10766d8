// SPDX-License-Identifier: MIT
// Winsock's error numbers as errno's names, and Windows' own text for them.
#include "winsock_errors.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <utility>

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

std::string toUtf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  }
  return utf8;
}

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
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    return "Windows error " + std::to_string(code);
  }
  DWORD end = length;
  // Without the line end and the full stop, as strerror's texts are.
  while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ' ||
                     text[end - 1] == L'.')) {
    --end;
  }
  std::string utf8 = toUtf8(text, static_cast<int>(end));
  LocalFree(text);
  return utf8;
}

}  // namespace tastomat
