// SPDX-License-Identifier: MIT
// The names of the session's shared objects (the call pipe, the name's mutex) and a security
// descriptor that lets only the current user (and SYSTEM) open them. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace tastomat::win32 {

// \\.\pipe\<busName>-<session id>: one per logon session, as a session bus is.
std::wstring callPipeName(const std::string& busName);

// Local\<name>: a mutex of the user's session (the Local namespace is per session).
std::wstring sessionMutexName(const std::string& name);

// The system's text for an error code (FormatMessageW), as UTF-8, with its number.
std::string systemErrorText(DWORD error);

// A security descriptor granting all access to the current user and SYSTEM and
// nothing to anyone else, owned by the current user (protected DACL, so nothing
// is inherited). Empty when the user's SID cannot be read.
class OwnUserOnly {
 public:
  OwnUserOnly();
  OwnUserOnly(const OwnUserOnly&) = delete;
  OwnUserOnly& operator=(const OwnUserOnly&) = delete;
  ~OwnUserOnly();
  // Null when there is none: callers then refuse to create the object.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A kernel handle closed when it goes out of scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~OwnedHandle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tastomat::win32
