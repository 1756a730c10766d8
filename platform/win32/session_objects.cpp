// SPDX-License-Identifier: MIT
// Names and the own-user-only security descriptor of the session's shared objects.
#include "platform/win32/session_objects.h"

#include <sddl.h>

#include <vector>

#include "platform/win32/system_text.h"

namespace tastomat::win32 {
namespace {

// The current user's SID as text ("S-1-5-21-..."); empty if it cannot be read.
std::wstring currentUserSid() {
  HANDLE rawToken = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken) == 0) {
    return {};
  }
  const OwnedHandle token(rawToken);
  DWORD size = 0;
  // The first call, with no buffer, only asks how many bytes the TOKEN_USER needs; it fails by
  // design, and a size still zero means even that failed.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return {};
  }
  std::vector<unsigned char> buffer(size);
  if (GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == 0) {
    return {};
  }
  // The SID that user points at lies inside buffer, so buffer must stay alive until
  // ConvertSidToStringSidW has read it.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(user->User.Sid, &text) == 0) {
    return {};
  }
  std::wstring sid(text);
  // ConvertSidToStringSidW allocates the text, which is copied and then freed here.
  LocalFree(text);
  return sid;
}

}  // namespace

std::wstring callPipeName(const std::string& busName) {
  DWORD session = 0;
  // If the session cannot be read, it stays 0: bus name "x" then gives \\.\pipe\x-0.
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return L"\\\\.\\pipe\\" + widen(busName) + L"-" + std::to_wstring(session);
}

std::wstring sessionMutexName(const std::string& name) {
  return L"Local\\" + widen(name);
}

std::string systemErrorText(DWORD error) {
  const std::string message = systemMessage(error);
  // With no system text, error 1234 reads "Windows error (1234)".
  return (message.empty() ? "Windows error" : message) + " (" + std::to_string(error) + ")";
}

OwnUserOnly::OwnUserOnly() {
  const std::wstring sid = currentUserSid();
  if (sid.empty()) {
    return;
  }
  // Owner: the user; protected DACL: generic all for the user and SYSTEM.
  const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
  // On failure descriptor_ stays null, so attributes() returns null and callers do not create the
  // object.
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr) == 0) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnUserOnly::~OwnUserOnly() {
  // The descriptor was allocated by the SDDL conversion, so it is freed with LocalFree.
  if (descriptor_ != nullptr) {
    LocalFree(descriptor_);
  }
}

}  // namespace tastomat::win32
