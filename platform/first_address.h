// SPDX-License-Identifier: MIT
// The first IPv4 address of a host name, as both backends' lookup threads ask for it.
#pragma once

// The backend's socket declarations (getaddrinfo among them): platform/posix
// or platform/win32, on tastomat_os's include path.
#include "system_sockets.h"

#include <optional>
#include <string>

namespace tastomat {

// Blocks for as long as the system's resolver takes: call it on a thread of
// its own. None when the name has no IPv4 address.
inline std::optional<in_addr> firstAddress(const std::string& name, int socketType) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = socketType;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  const in_addr found = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  ::freeaddrinfo(result);
  return found;
}

}  // namespace tastomat
